// "capturedemo leak" and "capturedemo hang" put the capture layer in before main and take
// it out after the last destructor, as the program does; their reports go to the folder
// after --log. (The crash modes start the layer themselves.)
#include "DemoLog.h"
#include "capture/CentralHandler.h"
#include "capture/Installation.h"
#include "capture/ProgramData.h"
#include "capture/Watchdog.h"

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// The arguments, read before main.
char g_arguments[4096];
std::size_t g_argumentsSize = 0;
bool g_installed = false;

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

std::string logFolder() {
    for (int i = 2; *argumentAt(i) != '\0'; ++i) {
        if (std::strcmp(argumentAt(i), "--log") == 0) {
            return argumentAt(i + 1);
        }
    }
    return ".";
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
    const bool leak = std::strcmp(argumentAt(1), "leak") == 0;
    const bool hang = std::strcmp(argumentAt(1), "hang") == 0;
    if (!leak && !hang) {
        return;
    }
    // Made before the catcher is in, and kept for the process.
    static auto* options = new hj::capture::TrapModuleOptionsEx;
    hj::capture::loadProgramOptions(*options);
    static auto* sink = new hj::capture::MinimalReportSink(logFolder());
    hj::capture::CaptureInstallation settings;
    settings.leakCatcher = leak;
    settings.options = options;
    settings.sink = sink;
#if defined(__SANITIZE_ADDRESS__)
    settings.faultSignals = false; // the sanitizer keeps its own
#endif
    settings.leakSink = &writeLeakReportToLog;
    hj::capture::installCaptureLayer(settings);
    g_installed = true;
}

__attribute__((destructor(101))) void shutDownLate() {
    if (g_installed) {
        hj::capture::shutdownCaptureLayer();
    }
}

} // namespace
