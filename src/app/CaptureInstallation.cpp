// The capture layer is put in before the program's first line and taken out after its
// last: from an early constructor of the executable, before its other static objects,
// and a late destructor, after them. Each report goes in full into the report log
// ("Brevanta.elf" beside the program, as the options place it); a leak report at the end
// is one of them (and listed on stderr).
#include "capture/CentralHandler.h"
#include "capture/Installation.h"
#include "capture/ProgramData.h"
#include "capture/TrapCore.h"
#include "capture/Watchdog.h"
#include "reports/FullReportSink.h"

#include <string>

namespace {

hj::capture::TrapModuleOptionsEx* g_options = nullptr;

__attribute__((constructor(101))) void installCapture() {
    // Kept for the process: the layer's handlers use them until its very end.
    const std::string program = hj::capture::GetApplicationExeName();
    const std::string folder = program.substr(0, program.rfind('/'));
    g_options = new hj::capture::TrapModuleOptionsEx(program);
    hj::capture::loadProgramOptions(*g_options);
    static const std::string reporter = folder + "/Reporter";
    hj::capture::CaptureInstallation settings;
    settings.leakCatcher = hj::capture::programLeakCatcherWanted();
    settings.options = g_options;
    settings.sink = new hj::reports::FullReportSink();
    settings.reporterProgram = reporter.c_str();
    hj::capture::installCaptureLayer(settings);
}

__attribute__((destructor(101))) void shutDownCapture() {
    hj::capture::shutdownCaptureLayer();
}

} // namespace
