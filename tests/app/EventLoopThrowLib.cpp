// Loaded into the real program (LD_PRELOAD) by a test that needs an exception thrown
// through the program's event loop, as an event handler of the program throws one: gdb
// calls hjThrowThroughEventLoop, which posts the throwing call to the GUI thread.
#include <QCoreApplication>
#include <QMetaObject>
#include <stdexcept>

namespace {

__attribute__((noinline)) void throwFromAnEventHandler() {
    throw std::runtime_error("thrown by an event handler");
}

} // namespace

extern "C" __attribute__((visibility("default"))) void hjThrowThroughEventLoop() {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { throwFromAnEventHandler(); }, Qt::QueuedConnection);
}
