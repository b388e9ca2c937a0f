// Shows the exception dialogs over a fixture report (SampleReport.txt beside this file):
//   hj_report_dialogs <output folder>   renders every dialog to PNG files for the documentation:
//       exception-short.png, exception-detailed.png (collapsed), exception-detailed-<page>.png
//       for each detail page, exception-send.png, exception-reproduce.png
//   hj_report_dialogs --show            runs the dialogs as a handling would and prints
//                                       what was chosen
// The dialogs' settings file is a temporary one.
#include "Shots.h"
#include "capture/ProgramData.h"
#include "capture/TrapModuleOptions.h"
#include "files/AtomicSave.h"
#include "files/IniProfile.h"
#include "reports/DialogModel.h"
#include "reports/SendProgress.h"
#include "reports/ui/ExceptionDialog.h"
#include "reports/ui/ExceptionDialogs.h"
#include "reports/ui/ReproduceRequestDialog.h"
#include "reports/ui/SendDialog.h"
#include "reports/ui/ShortExceptionDialog.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextStream>

using namespace hj::reports;
using namespace hj::reports::ui;
using hj::capture::ModuleKind;

namespace {

// Fixed text placed unchanged in the sample details' assemblerText.
const char* kAssembler = "; Brevanta::ChequePage::BtnChkPrnClick (ChequePage.cpp, 412)\n"
                         "0000555555556A10  55                push    rbp\n"
                         "0000555555556A11  4889E5            mov     rbp, rsp\n"
                         "0000555555556A14  4883EC30          sub     rsp, 30h\n"
                         "0000555555556A18  48897DD8          mov     [rbp-28h], rdi\n"
                         "0000555555556A1C  488B45D8          mov     rax, [rbp-28h]\n"
                         "0000555555556A20  488B8048010000    mov     rax, [rax+148h]\n"
                         "0000555555556A27  4889C7            mov     rdi, rax\n"
                         "0000555555556A2A  E8D1FEFFFF        call    layoutCheque\n"
                         "0000555555556A2C >8B4010            mov     eax, [rax+10h]   ; <-- exception\n"
                         "0000555555556A2F  85C0              test    eax, eax\n"
                         "0000555555556A31  7412              jz      0000555555556A45\n";

// Fixed register, stack and memory text placed unchanged in the sample details' cpuText.
const char* kCpu = "Registers:\n"
                   "-----------------------------\n"
                   "RAX: 0000000000000000   RSI: 00007FFFFFFFD9A0\n"
                   "RBX: 0000555555590E30   RDI: 0000555555590E30\n"
                   "RCX: 0000000000000010   RBP: 00007FFFFFFFDA10\n"
                   "RDX: 0000000000000001   RSP: 00007FFFFFFFD9E0\n"
                   "RIP: 0000555555556A2C   EFL: 00010246\n"
                   "\n"
                   "Stack:                       Memory Dump:\n"
                   "---------------------------  ------------------------------------------------\n"
                   "7FFFFFFFD9E0: 55590E30       555555556A2C: 8B 40 10 85 C0 74 12 48  .@...t.H\n"
                   "7FFFFFFFD9E8: 00005555       555555556A34: 8B 45 D8 48 89 C7 E8 2D  .E.H...-\n"
                   "7FFFFFFFD9F0: FFFFDA40       555555556A3C: 01 00 00 EB 05 90 C9 C3  ........\n";

// Reads the fixture report named by HJ_SAMPLE_REPORT. If the read fails, the error goes to
// standard error and whatever readWholeFile left in bytes becomes the text, so the pictures are
// still rendered.
QString sampleReportText() {
    std::string bytes;
    std::string error;
    if (!hj::files::readWholeFile(HJ_SAMPLE_REPORT, bytes, &error)) {
        QTextStream(stderr) << QString::fromStdString(error) << "\n";
    }
    return QString::fromStdString(bytes);
}

// Builds the whole fake report: the message, the report text, two thread groups, modules and
// processes, all fixed, so every detail page has content.
ReportDetails sampleDetails() {
    ReportDetails d;
    d.exceptionMessage =
        "模版“工行转账支票”的金额框超出纸张范围。\n请在“打印设置”中调整金额框的位置后再打印。";
    // Every newline becomes CRLF, so a file with 3 line breaks gains 3 carriage returns. The sent
    // text is a copy of this converted text.
    d.reportText = sampleReportText().replace(QStringLiteral("\n"), QStringLiteral("\r\n")).toStdString();
    d.sentText = d.reportText;
    d.assemblerText = kAssembler;
    d.cpuText = kCpu;

    // The faulting main thread. Its id, 4660, is the same number as the program's process id in
    // the process list below, so the pages agree with each other.
    CallStackGroup main;
    main.threadId = 4660;
    main.priority = "Normal";
    main.mainThread = true;
    main.running = true;
    main.caller = true;
    // Program rows carry true in the last field and library rows carry false. The first row's
    // address is the same string as the RIP value in kCpu.
    main.rows = {
        {{"0000555555556A2C", "Brevanta", "ChequePage.cpp", "ChequePage", "BtnChkPrnClick", "412[3]"},
         ModuleKind::Program,
         true},
        {{"00005555555A1F08", "Brevanta", "PrintFrame.cpp", "PrintFrame", "run", "88[12]"},
         ModuleKind::Program,
         true},
        {{"00007FFFF7A1C2D0", "libQt6Widgets.so.6", "", "QAbstractButton", "click", ""},
         ModuleKind::Library,
         false},
        {{"00007FFFF7120A44", "libQt6Core.so.6", "", "QObject", "event", ""}, ModuleKind::Library, false},
        {{"0000555555557000", "Brevanta", "main.cpp", "", "main", "108[0]"}, ModuleKind::Program, true},
    };
    // A second, non-main thread with the Calling role, so the call-stack page shows more than one
    // group.
    CallStackGroup worker;
    worker.role = ThreadRole::Calling;
    worker.threadId = 4662;
    worker.priority = "Low";
    worker.className = "UpdateWorker";
    worker.rows = {
        {{"00007FFFF6E91A3C", "libc.so.6", "", "", "__poll", ""}, ModuleKind::Library, false},
        {{"0000555555612C80", "Brevanta", "HttpWorker.cpp", "HttpWorker", "waitForReply", "57[4]"},
         ModuleKind::Program,
         true},
    };
    d.callStack = {main, worker};

    // Module rows list the program first and then the libraries, each tagged with its ModuleKind.
    d.modules = {
        {{"0000555555554000", "Brevanta", "衡笺通用票据打印软件", "1.0.0.0", "6 214 Kb",
          "2024-03-04 18:20:41", "/opt/Brevanta/Brevanta"},
         ModuleKind::Program},
        {{"00007FFFF7800000", "libQt6Widgets.so.6", "", "6.4.2", "6 805 Kb", "2023-03-01 09:12:00",
          "/usr/lib/x86_64-linux-gnu/libQt6Widgets.so.6.4.2"},
         ModuleKind::Library},
        {{"00007FFFF7200000", "libQt6Gui.so.6", "", "6.4.2", "8 126 Kb", "2023-03-01 09:12:00",
          "/usr/lib/x86_64-linux-gnu/libQt6Gui.so.6.4.2"},
         ModuleKind::Library},
        {{"00007FFFF6F00000", "libQt6Core.so.6", "", "6.4.2", "6 021 Kb", "2023-03-01 09:12:00",
          "/usr/lib/x86_64-linux-gnu/libQt6Core.so.6.4.2"},
         ModuleKind::Library},
        {{"00007FFFF6C00000", "libcups.so.2", "", "2.4.2", "622 Kb", "2023-09-21 10:02:13",
          "/usr/lib/x86_64-linux-gnu/libcups.so.2"},
         ModuleKind::Library},
        {{"00007FFFF6A00000", "libc.so.6", "", "2.36", "1 879 Kb", "2023-10-02 20:41:05",
          "/usr/lib/x86_64-linux-gnu/libc.so.6"},
         ModuleKind::Library},
    };
    // Process rows are plain string lists with no ModuleKind tag.
    d.processes = {
        {"1", "systemd", "", "252", "12 040 Kb", "Normal", "1", "systemd"},
        {"611", "cupsd", "", "2.4.2", "9 312 Kb", "Normal", "1", "/usr/sbin/cupsd"},
        {"902", "Xorg", "", "21.1.7", "84 120 Kb", "Above-Normal", "3", "/usr/lib/xorg/Xorg"},
        {"4660", "Brevanta", "衡笺通用票据打印软件", "1.0.0.0", "96 448 Kb", "Normal", "6",
         "/opt/Brevanta/Brevanta"},
    };
    return d;
}

// The program's own options, set as a bank office would: mail delivery, the report pages,
// the reproduce question, restart offered.
void sampleOptions(hj::capture::TrapModuleOptions& o) {
    // The program's stored options are loaded first and some are then overridden, so the values
    // set below win and all others keep their loaded state.
    hj::capture::loadProgramOptions(o);
    o.setEMailMethod(2);
    // Flags are OR-ed into the loaded ones, so any flag already set stays set.
    o.setSendOptions(o.SendOptions() | sendflag::AttachScreenshot);
    o.setLogOptions(o.LogOptions() | logflag::AskReproduce | logflag::ModulesAndProcesses |
                    logflag::AssemblerAndCpu);
    o.setTerminateAction(2);
    o.setTerminateOfferCount(0);
    o.setSupportAddress("https://support.example.cn/brevanta");
    o.setReproduceText("在支票页填好金额后点了“打印”。");
}

// Renders every dialog from one model built over the same options, state and details. The sender's
// address is written into the temporary settings file before the model is built, and the model is
// given that file's path.
int renderShots(const QString& out, const std::string& settings) {
    hj::capture::TrapModuleOptions options;
    sampleOptions(options);
    HandlingState state;
    state.sendRequested = true;
    ReportDetails details = sampleDetails();
    hj::files::WriteIniString(settings, "User", "Email", "zhang.kuaiji@bank.example.cn");
    ExceptionDialogModel model(options, state, details, nullptr, settings);
    bool ok = true;
    // The lambda shows the widget so it gets laid out, then saves it. saveShot runs before && ok,
    // so later pictures are still taken after a failure.
    const auto shot = [&](QWidget& w, const QString& name) {
        w.show();
        ok = hj::tools::saveShot(&w, out + QLatin1Char('/') + name) && ok;
    };
    {
        // Each dialog lives in its own block and is destroyed before the next one is created.
        ShortExceptionDialog dialog(model);
        shot(dialog, QStringLiteral("exception-short.png"));
    }
    {
        ExceptionDialog dialog(model);
        shot(dialog, QStringLiteral("exception-detailed.png"));
    }
    // A name is picked by the integer value of each DetailPage, so this array's order has to
    // follow the enum's values. Only the pages the model returns get a picture.
    const char* pageNames[] = {"general", "callstack", "modules", "processes", "assembler", "cpu"};
    const std::vector<DetailPage> pages = model.pages();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // A fresh dialog is made for each page and turned to that page before the shot. The file
        // name comes from the page value, not from i.
        ExceptionDialog dialog(model, true);
        dialog.setCurrentPage(int(i));
        shot(dialog, QStringLiteral("exception-detailed-%1.png").arg(pageNames[int(pages[i])]));
    }
    {
        // The send dialog gets a fixed step text and a fixed progress value of 60 for its picture.
        SendDialog dialog(options, true);
        SendProgress progress(options, &dialog);
        progress.setMessage(1, 1);
        progress.SetSendDialogStep(options.GetCustomizedExpandedText(116));
        progress.SetSendDialogProgress(60);
        shot(dialog, QStringLiteral("exception-send.png"));
    }
    {
        // The reproduce request is built on the model, whose options carry the reproduce text set
        // in sampleOptions.
        ReproduceRequestDialog dialog(model);
        shot(dialog, QStringLiteral("exception-reproduce.png"));
    }
    return ok ? 0 : 1;
}

// Runs the dialogs for a person to answer: the short dialog first, then the reproduce request.
// Afterwards it prints the handling state's flags and the options' e-mail and reproduce text,
// which is how the choices can be seen.
int showInteractively(const std::string& settings) {
    hj::capture::TrapModuleOptions options;
    sampleOptions(options);
    HandlingState state;
    // Unlike renderShots, this sets the short dialog type and writes no address into the settings
    // file.
    state.dialogType = kDialogShort;
    state.sendRequested = true;
    ReportDetails details = sampleDetails();
    ExceptionDialogModel model(options, state, details, nullptr, settings);
    ShowExceptionDialogs(model);
    ShowReproduceRequest(model, true);
    QTextStream(stdout) << "send=" << state.sendRequested << " screenshot=" << state.screenshotRequested
                        << " copy=" << state.copyRequested << " terminate=" << state.terminateRequested
                        << " cancelled=" << state.cancelled << " failed=" << state.dialogFailed
                        << "\nemail=" << QString::fromStdString(options.SenderEMail())
                        << "\nreproduce=" << QString::fromStdString(options.ReproduceText()) << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        QTextStream(stderr) << "usage: hj_report_dialogs <output folder> | --show\n";
        return 2;
    }
    // The settings file lives in a temporary folder that is removed when this object goes out of
    // scope at the end of main.
    QTemporaryDir settingsDir;
    if (!settingsDir.isValid()) {
        return 1;
    }
    const std::string settings = settingsDir.filePath(QStringLiteral("FaultTrap.ini")).toStdString();
    // --show is handled before the font is set, so the interactive run keeps the default
    // application font.
    if (args.at(1) == QStringLiteral("--show")) {
        return showInteractively(settings);
    }
    hj::tools::useShotFont(app, 9);
    return renderShots(hj::tools::shotFolder(args.at(1)), settings);
}
