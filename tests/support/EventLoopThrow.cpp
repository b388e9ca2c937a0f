// Preloaded into the real program by tests that need an exception thrown through its event
// loop, as a bug in an event handler throws one: gdb, attached to the program, calls
// hj_test_throw_in_event_loop() on the GUI thread, which only queues the throw; the event
// loop then runs it inside the program's own event handling. Nothing of this is in the
// program itself.
#include <QCoreApplication>
#include <QMetaObject>
#include <stdexcept>

extern "C" __attribute__((visibility("default"))) void hj_test_throw_in_event_loop() {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] { throw std::runtime_error("thrown by an event handler of the test"); }, Qt::QueuedConnection);
}
