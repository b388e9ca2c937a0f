// Reporter --frozen PID --report FILE [--shot FOLDER]
// Reporter --leaks FILE [--shot FOLDER]
// Reporter --send --report FILE [--screenshot PNG]
//
// Shows the exception dialog for a program that cannot show it itself.
// --frozen: the program's GUI thread does not answer; its watchdog wrote the report to
// FILE (removed here once read) and started this program. When the clerk asks for it, the
// frozen program is ended, or ended and started again, as its terminate action says.
// The program also hands over, in the same way, the report of an exception whose dialogs
// its GUI thread could not show (hung), or of a fault it ends after (the file then says
// "ending=1" and holds the program's restart): the same dialogs show here, and the report
// is delivered when the clerk agrees; a restart the clerk asks for is started once the
// program has ended.
// --send: delivers a report the clerk agreed to send in the program (which thus never
// loads the senders' TLS and zip libraries itself), with the program's options; PNG is the
// screenshot the clerk left ticked (removed here once read).
// --leaks: the program has ended and left memory blocks behind; FILE (removed here once
// read) holds its leak list, shown as the call-stack page's leak groups. The program did
// not wait for this dialog: it stays until the clerk closes it.
// With --shot the dialogs are rendered to PNG files in FOLDER instead of being shown (for
// the documentation).
// Every file handed over lies in a temporary folder others may write: it is believed only
// when it is a regular file of this user with mode 0600, reached without a link, and it is
// removed only then (readHandedOverFile); what it names is never started as it stands.
// Only the program itself is ever ended or started (FrozenProcess.h).
// A report the clerk asks to copy goes to the desktop's clipboard holder, which keeps
// serving it after this program has ended.
#include "AutoAnswer.h"
#include "FrozenProcess.h"
#include "ReporterCapture.h"
#include "capture/LastError.h"
#include "capture/ProgramData.h"
#include "capture/ProgramLeaks.h"
#include "capture/ReporterStart.h"
#include "capture/Restart.h"
#include "capture/TrapModuleOptions.h"
#include "capture/Watchdog.h"
#include "files/AtomicSave.h"
#include "reports/DialogModel.h"
#include "reports/ReportDetailsText.h"
#include "reports/ReportFiles.h"
#include "reports/delivery/ProgramDelivery.h"
#include "reports/ui/ExceptionDialog.h"
#include "reports/ui/ExceptionDialogs.h"
#include "reports/ui/ShortExceptionDialog.h"

#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

using namespace hj::reports;

namespace {

std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    const auto last = s.find_last_not_of(" \r");
    return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

// The call stack of the report's "Call stack:" block: "ADDRESS  MODULE  PROCEDURE (FILE:LINE)".
CallStackGroup frozenThreadStack(const std::string& report, std::uint64_t threadId) {
    CallStackGroup group;
    group.role = ThreadRole::Exception;
    group.threadId = threadId;
    group.mainThread = true;
    group.running = true;
    group.priority = "Normal";
    const std::size_t start = report.find("Call stack:");
    if (start == std::string::npos) {
        return group;
    }
    std::size_t at = report.find('\n', start);
    while (at != std::string::npos && at + 1 < report.size()) {
        const std::size_t end = report.find('\n', at + 1);
        const std::string line =
            trim(report.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
        at = end;
        const std::size_t a = line.find("  ");
        if (line.empty() || a == std::string::npos || line.find(':') == a - 1) {
            break; // the next block's title
        }
        const std::size_t b = line.find("  ", a + 2);
        CallStackRow row;
        row.cells[0] = line.substr(0, a);
        row.cells[1] = line.substr(a + 2, b == std::string::npos ? std::string::npos : b - a - 2);
        std::string procedure = b == std::string::npos ? std::string() : line.substr(b + 2);
        const std::size_t open = procedure.rfind(" (");
        if (open != std::string::npos && procedure.back() == ')') {
            const std::string place = procedure.substr(open + 2, procedure.size() - open - 3);
            const std::size_t colon = place.rfind(':');
            const std::string file = place.substr(0, colon);
            row.cells[2] = file.substr(file.rfind('/') + 1);
            row.cells[5] = colon == std::string::npos ? std::string() : place.substr(colon + 1);
            procedure.erase(open);
        } else if (procedure.size() > 10 && procedure.ends_with(" [inlined]")) {
            procedure.erase(procedure.size() - 10);
        }
        row.cells[4] = procedure == "?" ? std::string() : procedure;
        row.moduleKind =
            row.cells[2].empty() ? hj::capture::ModuleKind::Library : hj::capture::ModuleKind::Program;
        row.ownDebugData = !row.cells[2].empty();
        group.rows.push_back(std::move(row));
    }
    return group;
}

std::uint64_t threadIdOf(const std::string& report) {
    const std::size_t at = report.find("\nThread: ");
    return at == std::string::npos ? 0 : std::strtoull(report.c_str() + at + 9, nullptr, 10);
}

std::string withCrLf(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            out += '\r';
        }
        out += text[i];
    }
    return out;
}

// A process id as given on the command line: digits only, within the kernel's range.
pid_t processIdOf(const char* text) {
    const std::string digits = text;
    if (digits.empty() || digits.size() > 7 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    const long value = std::stol(digits);
    return value <= 4194304 ? static_cast<pid_t>(value) : 0;
}

int usage() {
    std::fprintf(stderr, "usage: Reporter --frozen PID --report FILE [--shot FOLDER]\n"
                         "       Reporter --leaks FILE [--shot FOLDER]\n"
                         "       Reporter --send --report FILE [--screenshot PNG]\n");
    return 2;
}

// Delivers the report as the clerk left it, with the program's options (named after the
// program, so the files carry its names) and delivery settings.
int sendHandedOver(const hj::capture::FrozenReport& frozen, const std::string& screenshotFile) {
    char exe[4096];
    const std::string link = "/proc/" + std::to_string(frozen.processId) + "/exe";
    const ssize_t length = ::readlink(link.c_str(), exe, sizeof exe - 1);
    hj::capture::TrapModuleOptions options(length > 0 ? std::string(exe, static_cast<std::size_t>(length))
                                                      : std::string());
    hj::capture::loadProgramOptions(options);
    const ReportDetails details = DetailsOfReport(frozen.reportText);
    HandlingState state;
    if (!screenshotFile.empty()) {
        // Under the name the delivery gives it, in this process's private folder.
        const std::string own = screenshotFileName(options);
        std::string png;
        std::string why;
        if (!hj::capture::readHandedOverFile(screenshotFile, png, why)) {
            std::fprintf(stderr, "Reporter: %s\n", why.c_str());
        }
        state.screenshotRequested =
            !own.empty() && !png.empty() && hj::files::saveFileAtomically(own, png, nullptr, 0600);
    }
    const auto request = MakeDeliveryRequest(options, details, std::time(nullptr), state);
    const DeliveryOutcome outcome = SendReportNow(*request, LoadDeliverySettings());
    if (!outcome.succeeded) {
        std::fprintf(stderr, "Reporter: %s\n", hj::capture::lastFaultTrapError().message.c_str());
        return 1;
    }
    return 0;
}

// The report on the clipboard when the clerk ticked the box; stderr says when it could not
// be put there.
void copyWhenAsked(const HandlingState& state, const ReportDetails& details) {
    if (state.copyRequested && CopyReportWhenAsked(state, details) == hj::capture::ClipboardCopy::NotCopied) {
        std::fprintf(stderr, "Reporter: 报告未能复制到剪贴板（没有可用的剪贴板程序）。\n");
    }
}

// Renders the short dialog and the detailed dialog's call-stack page to
// "<prefix>-short.png" and "<prefix>-callstack.png" in `folder`.
bool takeShots(QApplication& app, ExceptionDialogModel& model, const std::string& folder,
               const char* prefix) {
    const auto shot = [&](QWidget& w, const std::string& name) {
        w.show();
        app.processEvents();
        return w.grab().save(QString::fromStdString(folder + "/" + prefix + name));
    };
    bool ok = true;
    {
        ui::ShortExceptionDialog dialog(model);
        ok = shot(dialog, "-short.png") && ok;
    }
    const auto pages = model.pages();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (pages[i] == DetailPage::CallStack) {
            ui::ExceptionDialog dialog(model, true);
            dialog.setCurrentPage(static_cast<int>(i));
            ok = shot(dialog, "-callstack.png") && ok;
        }
    }
    return ok;
}

// The leak list of an ended program: its groups as the call-stack page's leak groups.
int showLeaks(int argc, char** argv, const std::string& leakFile, const std::string& shotFolder) {
    std::string bytes;
    std::string error;
    const bool read = hj::capture::readHandedOverFile(leakFile, bytes, error);
    hj::capture::LeakReport leaks;
    std::string reportText;
    if (!read || !hj::capture::parseLeakFile(bytes, leaks, reportText)) {
        std::fprintf(stderr, "Reporter: %s\n",
                     read ? ("交接文件 " + leakFile + " 已损坏").c_str() : error.c_str());
        return 1;
    }
    QApplication app(argc, argv);
    hj::capture::TrapModuleOptions options;
    hj::capture::loadProgramOptions(options);
    options.setTerminateAction(0); // the program has ended already
    HandlingState state;
    state.dialogType = options.DialogType() == kDialogNone ? int(kDialogDetailed) : int(options.DialogType());
    ReportDetails details;
    details.exceptionMessage = leaks.message();
    details.reportText = withCrLf(reportText);
    details.sentText = details.reportText;
    for (const hj::capture::NamedLeakGroup& leak : leaks.groups) {
        CallStackGroup group;
        group.leak = true;
        group.leakType = "Data";
        group.leakSize = leak.totalSize;
        group.leakCount = leak.count;
        for (const hj::capture::LeakFrame& frame : leak.frames) {
            CallStackRow row;
            char address[24];
            std::snprintf(address, sizeof address, "%016llX", static_cast<unsigned long long>(frame.address));
            const std::string unit = frame.unit.substr(frame.unit.rfind('/') + 1);
            row.cells = {
                address,         frame.module,    unit,
                frame.className, frame.procedure, frame.line ? std::to_string(frame.line) : std::string()};
            row.ownDebugData = frame.line != 0;
            // A group's first frame lies in the program: only such leaks are reported.
            row.moduleKind = frame.module == leak.frames.front().module ? hj::capture::ModuleKind::Program
                                                                        : hj::capture::ModuleKind::Library;
            group.rows.push_back(std::move(row));
        }
        details.callStack.push_back(std::move(group));
    }
    ExceptionDialogModel model(options, state, details);
    if (!shotFolder.empty()) {
        return takeShots(app, model, shotFolder, "leak-reporter") ? 0 : 1;
    }
    hj::reports::reporter::installAutoAnswer(model);
    ui::ShowExceptionDialogs(model);
    copyWhenAsked(state, details);
    hj::reports::reporter::recordOutcome("shown");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    pid_t pid = 0;
    std::string reportFile;
    std::string shotFolder;
    std::string leakFile;
    std::string screenshotFile;
    bool send = false;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--send") == 0) {
            send = true;
        } else if (std::strcmp(argv[i], "--leaks") == 0) {
            leakFile = argv[++i];
        } else if (std::strcmp(argv[i], "--frozen") == 0) {
            pid = processIdOf(argv[++i]);
        } else if (std::strcmp(argv[i], "--report") == 0) {
            reportFile = argv[++i];
        } else if (std::strcmp(argv[i], "--screenshot") == 0) {
            screenshotFile = argv[++i];
        } else if (std::strcmp(argv[i], "--shot") == 0) {
            shotFolder = argv[++i];
        }
    }
    if (!leakFile.empty()) {
        return showLeaks(argc, argv, leakFile, shotFolder);
    }
    if ((pid <= 0 && !send) || reportFile.empty()) {
        return usage();
    }
    // The program that handed the file over, read now while it may still run: a restart
    // starts only the program that ran.
    hj::reports::reporter::FrozenProcess process;
    const bool read = !send && hj::reports::reporter::readFrozenProcess(pid, process);
    // Only the program itself is ended: never another process of the user with that id.
    const bool known = read && hj::reports::reporter::runsTheProgram(process);
    std::string bytes;
    std::string error;
    if (!hj::capture::readHandedOverFile(reportFile, bytes, error)) {
        std::fprintf(stderr, "Reporter: %s\n", error.c_str());
        return 1;
    }
    hj::capture::FrozenReport frozen;
    hj::capture::RestartCommand handedRestart;
    bool restartDamaged = false;
    const bool restartHanded = hj::capture::parseRestartHandOver(bytes, handedRestart, &restartDamaged);
    if (!hj::capture::parseFrozenReport(bytes, frozen) || restartDamaged ||
        (!send && frozen.processId != pid)) {
        std::fprintf(stderr, "Reporter: 交接文件 %s 已损坏\n", reportFile.c_str());
        return 1;
    }
    if (send) {
        hj::reports::reporter::setReporterStep("发送报告");
        return sendHandedOver(frozen, screenshotFile);
    }
    // A program that ends after a fault hands over its restart and ends by itself; a frozen
    // one is ended here, and started again as /proc shows it.
    bool ending = false;
    hj::capture::readReporterFile(bytes, [&ending](std::string_view key, std::string_view value) {
        ending = ending || (key == "ending" && value == "1");
        return true;
    });

    QApplication app(argc, argv);
    hj::capture::TrapModuleOptions options;
    hj::capture::loadProgramOptions(options);
    // Ending the frozen program is what this dialog is for: always offered.
    options.setTerminateOfferCount(0);
    if (frozen.terminateAction >= 0) {
        options.setTerminateAction(static_cast<std::uint8_t>(frozen.terminateAction)); // the frozen program's
    }
    if (options.TerminateAction() == 0) {
        options.setTerminateAction(1);
    }
    // The box offers only what can be done: a program that ends by itself only the restart
    // it handed over (none once it was one of too many quick restarts in a row); a frozen
    // one its end, and its restart while one is due; a process that is not the program
    // nothing.
    if (ending) {
        if (!restartHanded || options.TerminateAction() != 2) {
            options.setTerminateAction(0);
        }
    } else if (!known) {
        options.setTerminateAction(0);
    } else if (options.TerminateAction() == 2 && hj::reports::reporter::restartCountAfter(process) == 0) {
        options.setTerminateAction(1);
    }
    HandlingState state;
    state.dialogType = options.DialogType() == kDialogNone ? int(kDialogDetailed) : int(options.DialogType());
    // The full report (as the log keeps it) gives every page; the short text of a hang
    // only the frozen thread's stack.
    const bool fullReport = frozen.reportText.rfind("FaultTrap ", 0) == 0;
    ReportDetails details = fullReport ? DetailsOfReport(withCrLf(frozen.reportText)) : ReportDetails{};
    details.exceptionMessage = frozen.message;
    if (!fullReport) {
        details.reportText = withCrLf(frozen.reportText);
        details.sentText = details.reportText;
        details.callStack = {frozenThreadStack(frozen.reportText, threadIdOf(frozen.reportText))};
    }
    const int dialogType = state.dialogType;
    ExceptionDialogModel model(options, state, details);

    if (!shotFolder.empty()) {
        return takeShots(app, model, shotFolder, "frozen-reporter") ? 0 : 1;
    }

    hj::reports::reporter::installAutoAnswer(model);
    ui::ShowExceptionDialogs(model);
    ui::ShowReproduceRequest(model, true);
    copyWhenAsked(state, details);
    if (ReportSendConsented(options, dialogType, state, details)) {
        hj::reports::reporter::setReporterStep("发送报告");
        // Every wait of a delivery is bounded; the result box tells how it went.
        const auto request = MakeDeliveryRequest(options, details, std::time(nullptr), state);
        SendReportNow(*request, LoadDeliverySettings());
    }
    hj::reports::reporter::setReporterStep("结束或重新启动程序");
    if (ending) {
        if (!state.terminateRequested || options.TerminateAction() != 2) {
            hj::reports::reporter::recordOutcome("ended by itself");
            return 0;
        }
        hj::capture::RestartCommand restart;
        const bool restartable = hj::reports::reporter::restartOfEndedProgram(
            handedRestart, pid, read ? &process : nullptr, restart, &error);
        // It ends by itself; a restart waits for that (the new copy would wait too).
        if (restartable && read && hj::reports::reporter::handedOverBy(handedRestart, process)) {
            hj::reports::reporter::waitForProcessEnd(pid, process.startTime, std::chrono::seconds(15));
        }
        if (!restartable || !hj::capture::startRestartCommand(restart, &error)) {
            hj::reports::reporter::recordOutcome("failed: " + error);
            hj::reports::reporter::showFailure(options.CustomText(2), error);
            return 1;
        }
        hj::reports::reporter::recordOutcome("restarted");
        return 0;
    }
    if (!state.terminateRequested || !known) {
        hj::reports::reporter::recordOutcome("left running");
        return 0;
    }
    // The restart rule of the program itself: no endless round of quick restarts.
    const int restartCount =
        options.TerminateAction() == 2 ? hj::reports::reporter::restartCountAfter(process) : 0;
    if (!hj::reports::reporter::endFrozenProcess(process, &error) ||
        (restartCount > 0 && !hj::reports::reporter::startAgain(process, restartCount, &error))) {
        hj::reports::reporter::recordOutcome("failed: " + error);
        hj::reports::reporter::showFailure(options.CustomText(2), error);
        return 1;
    }
    hj::reports::reporter::recordOutcome(restartCount > 0 ? "ended and restarted" : "ended");
    return 0;
}
