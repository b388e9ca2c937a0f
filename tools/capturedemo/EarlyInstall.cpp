// The capture layer is put in before main and taken out after the last destructor, as
// the program does it. "capturedemo leak" and "capturedemo hang" write their reports to
// the log in the folder after --log.
#include "DemoLog.h"
#include "capture/Installation.h"

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// The arguments, read before main (no allocation: the leak catcher is not in yet).
char g_arguments[4096];
std::size_t g_argumentsSize = 0;

const char* argumentAt(int index) {
    std::size_t at = 0;
    for (int i = 0; at < g_argumentsSize; ++i) {
        if (i == index) {
            return g_arguments + at;
        }
        at += std::strlen(g_arguments + at) + 1;
    }
    return "";
}

void writeLeakReportToLog(const std::string& text, const hj::capture::LeakReport&) {
    hj::capturedemo::appendToDemoLog(text);
}

__attribute__((constructor(101))) void installEarly() {
    const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        const ssize_t n = ::read(fd, g_arguments, sizeof g_arguments - 1);
        g_argumentsSize = n > 0 ? static_cast<std::size_t>(n) : 0;
        ::close(fd);
    }
    hj::capture::CaptureInstallation settings;
    settings.leakCatcher = std::strcmp(argumentAt(1), "leak") == 0;
    settings.leakSink = &writeLeakReportToLog;
    hj::capture::installCaptureLayer(settings);
}

__attribute__((destructor(101))) void shutDownLate() {
    hj::capture::shutdownCaptureLayer();
}

} // namespace
