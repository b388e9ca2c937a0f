// The reporter runs under the same capture layer as the program: a fault of its own while
// its dialog is up (or while it sends or restarts) is reported to its own log
// ("Reporter.elf" beside it, as the options place it), and stderr says what could not be
// completed. It shows no dialog for its own fault and starts no other reporter.
#include "ReporterCapture.h"

#include "capture/CentralHandler.h"
#include "capture/Installation.h"
#include "capture/ProgramData.h"
#include "capture/Sanitizer.h"
#include "capture/TrapCore.h"
#include "capture/Watchdog.h"
#include "reports/FullReportSink.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace hj::reports::reporter {

namespace {

std::atomic<const char*> g_step{"错误对话框"};

class OwnFaultLine : public capture::ReportFollowUp {
public:
    explicit OwnFaultLine(const capture::ReportSink& sink) : m_sink(sink) {}
    std::uint8_t followUp(const capture::ExceptionReport& report, const std::string&, bool,
                          std::uint8_t) override {
        const std::string log =
            report.options != nullptr ? m_sink.logFileName(*report.options) : std::string();
        const std::string where = log.empty() ? "。" : "，报告见 " + log + "。";
        // A fault it cannot go on after ends what it was doing; another exception it reports
        // and goes on.
        const bool ends = report.info == nullptr || report.info->fatal;
        std::fprintf(stderr,
                     ends ? "Reporter: %s未能完成：Reporter 本身出错（%s）%s\n"
                          : "Reporter: %s时 Reporter 本身出错（%s）%s\n",
                     g_step.load(), report.className.c_str(), where.c_str());
        std::fflush(stderr);
        return 0; // a fault ends it as the fault says; nothing else is started
    }

private:
    const capture::ReportSink& m_sink;
};

bool g_installed = false;

__attribute__((constructor(101))) void installCapture() {
    // Kept for the process: the layer's handlers use them until its very end.
    static auto* options = new capture::TrapModuleOptionsEx(capture::GetApplicationExeName());
    capture::loadProgramOptions(*options);
    options->setFreezeActive(false); // its dialog waits for the clerk: no hang to report
    static auto* sink = new FullReportSink();
    static auto* line = new OwnFaultLine(*sink);
    capture::CaptureInstallation settings;
    settings.options = options;
    settings.sink = sink;
#if defined(HJ_ASAN)
    settings.faultSignals = false; // the sanitizer keeps its own
#endif
    g_installed = capture::installCaptureLayer(settings);
    capture::setReportFollowUp(line);
}

__attribute__((destructor(101))) void shutDownCapture() {
    if (g_installed) {
        capture::shutdownCaptureLayer();
    }
}

} // namespace

void setReporterStep(const char* step) {
    g_step.store(step);
}

} // namespace hj::reports::reporter
