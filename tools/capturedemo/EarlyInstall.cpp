// "capturedemo leak" and "capturedemo hang" put the capture layer in before main and take
// it out after the last destructor, as the program does; their reports go in full to the
// report log capturedemo.elf in the folder after --log; the program after --reporter shows their dialogs, and
// --terminate-action N sets what a frozen demo's dialog offers (1 end, 2 restart). (The crash modes start the
// layer themselves.)
#include "capture/CentralHandler.h"
#include "capture/Installation.h"
#include "capture/ProgramData.h"
#include "capture/Sanitizer.h"
#include "capture/TrapCore.h"
#include "capture/Watchdog.h"
#include "reports/FullReportSink.h"

#include <cstdlib>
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

// The value after `option`, or `fallback`.
std::string optionValue(const char* option, const char* fallback) {
    for (int i = 2; *argumentAt(i) != '\0'; ++i) {
        if (std::strcmp(argumentAt(i), option) == 0) {
            return argumentAt(i + 1);
        }
    }
    return fallback;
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
    const std::string action = optionValue("--terminate-action", "");
    if (!action.empty()) {
        options->setTerminateAction(static_cast<std::uint8_t>(std::atoi(action.c_str())));
    }
    // The full report in "<DIR>/capturedemo.elf", as the program keeps its log.
    static auto* sink = new hj::reports::FullReportSink(hj::capture::TrapModuleOptions::composeLogFileName(
        hj::capture::GetApplicationExeName(), {}, hj::capture::AbsolutePath(optionValue("--log", ".")), false,
        {}));
    // With --reporter the demo shows its dialogs as the program does (a console program
    // has none).
    static const std::string reporter = optionValue("--reporter", "");
    hj::capture::CaptureInstallation settings;
    settings.leakCatcher = leak;
    settings.options = options;
    settings.sink = sink;
#if defined(HJ_ASAN)
    settings.faultSignals = false; // the sanitizer keeps its own
#endif
    settings.reporterProgram = reporter.c_str();
    hj::capture::installCaptureLayer(settings);
    g_installed = true;
}

__attribute__((destructor(101))) void shutDownLate() {
    if (g_installed) {
        hj::capture::shutdownCaptureLayer();
    }
}

} // namespace
