// hj_foreign_thread_probe LOGDIR: a thread started before the capture layer is installed
// (so the layer never registered it) throws an exception nobody catches.
#include "capture/CentralHandler.h"
#include "capture/Installation.h"
#include "capture/Sanitizer.h"
#include "capture/TrapModuleOptions.h"

#include <atomic>
#include <pthread.h>
#include <stdexcept>
#include <unistd.h>

namespace {

std::atomic<bool> g_go{false};

__attribute__((noinline)) void throwFromForeignThread() {
    throw std::runtime_error("thrown in a thread the layer did not start");
}

void* foreignThread(void*) {
    while (!g_go.load()) {
        usleep(1000);
    }
    throwFromForeignThread();
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    pthread_t thread;
    pthread_create(&thread, nullptr, &foreignThread, nullptr);
    static hj::capture::TrapModuleOptions options;
    static hj::capture::MinimalReportSink sink(argv[1]);
    hj::capture::CaptureInstallation settings;
    settings.options = &options;
    settings.sink = &sink;
#if defined(HJ_ASAN)
    settings.faultSignals = false; // the sanitizer keeps its own
#endif
    hj::capture::installCaptureLayer(settings);
    g_go = true;
    pthread_join(thread, nullptr);
    hj::capture::shutdownCaptureLayer();
    return 0;
}
