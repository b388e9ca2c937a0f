/*
 * Checks the exception dialogs' model and its helpers: address and link rules, rewriting one row
 * of the report text, which controls and pages are offered for given options, how call stack rows
 * are listed, and how dialog choices flow into the options, the handling state and the settings
 * file. DialogFixture gives each test the program's own options, an empty handling state and
 * report, and a private settings file. Tests change options or details and then read the model,
 * whose answers follow those values at the time of the call. It also covers the send progress view
 * and rebuilding report details from a stored report.
 */
#include "reports/DialogModel.h"
#include "DialogFixture.h"
#include "capture/ProgramData.h"
#include "capture/TrapModuleOptions.h"
#include "files/AtomicSave.h"
#include "files/IniProfile.h"
#include "reports/ReportDetailsText.h"
#include "reports/ReportText.h"
#include "reports/SendProgress.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

using namespace hj::reports;
using hj::capture::ModuleKind;
using hj::capture::TrapModuleOptions;

using Fixture = hj::test::DialogFixture;

// Blanks, doubled or misplaced dots, a leading hyphen, a second '@', angle brackets and an
// embedded CR LF are all rejected. Non-ASCII names and domains are accepted, while a one-letter or
// numeric final label is not.
TEST(DialogRules, EmailNeedsOneAtAndADottedDomainWithoutBlanks) {
    const struct {
        const char* address;
        bool valid;
    } cases[] = {
        {"a@b", false},        {"zhang.san@bank.com.cn", true},
        {"a@b.cn", true},      {"张三@例子.中国", true},
        {"a@b.c", false},      {"a@1.2.3.4", false},
        {"a b@c.com", false},  {"a@c .com", false},
        {"a@@b.com", false},   {"a@b@c.com", false},
        {"@b.com", false},     {"a@.b.com", false},
        {"a@b..com", false},   {"a@b.com.", false},
        {"a@-b.com", false},   {".a@b.com", false},
        {"a..b@c.com", false}, {"a@b.com\r\nBcc: x@y.com", false},
        {"<a@b.com>", false},  {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidEmail(c.address), c.valid) << c.address;
    }
}

TEST(DialogRules, SupportLinkOpensOnlyWebAndMailAddresses) {
    const struct {
        const char* address;
        const char* url;
    } cases[] = {
        {"https://support.example.cn/bug", "https://support.example.cn/bug"},
        {"  HTTP://example.cn  ", "HTTP://example.cn"},
        {"mailto:help@example.cn", "mailto:help@example.cn"},
        {"www.example.cn/help", "https://www.example.cn/help"},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"ftp://example.cn", ""},
        {"smb://server/share", ""},
        {"http:/example.cn", ""},
        {"http:///etc", ""},
        {"https://exa mple.cn", ""},
        {"mailto:", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SupportLinkUrl(c.address), c.url) << c.address;
    }
}

TEST(DialogRules, ReplacesTheValueOfOneReportRow) {
    const std::string report =
        "header\r\n  3.2 Name      : 李会计\r\n  3.3 Email     : old@x.cn\r\n  3.4 Company : 衡笺\r\n";
    // Only the value after the matching row's colon changes. The padding before the colon and the
    // other rows stay byte for byte.
    EXPECT_EQ(
        ReplaceReportRowValue(report, "3.3", "new@bank.cn"),
        "header\r\n  3.2 Name      : 李会计\r\n  3.3 Email     : new@bank.cn\r\n  3.4 Company : 衡笺\r\n");
    EXPECT_EQ(ReplaceReportRowValue("x\r\n  3.3 Email: a", "3.3", "b"), "x\r\n  3.3 Email: b") << "last line";
    EXPECT_EQ(ReplaceReportRowValue(report, "3.9", "z"), report);
    // The colon must lie on the matched row itself. With no colon there, nothing is replaced.
    EXPECT_EQ(ReplaceReportRowValue("x\r\n  3.3 no colon\r\n  3.4 k: v", "3.3", "z"),
              "x\r\n  3.3 no colon\r\n  3.4 k: v")
        << "the colon of a later row is not taken";
}

TEST(DialogModel, OffersFollowTheOptions) {
    Fixture f;
    f.options.setSupportAddress("");
    // The program's options offer no send method here, so sending and the screenshot box are both
    // off. Only the copy box adds height.
    EXPECT_FALSE(f.model.sendOffered()) << "no send method configured";
    EXPECT_FALSE(f.model.screenshotOffered());
    EXPECT_TRUE(f.model.copyOffered());
    EXPECT_EQ(f.model.bottomExtra(), 20) << "only the copy box";
    f.options.setDialogOptions(f.options.DialogOptions() & ~dialogflag::ShowCopy);
    EXPECT_EQ(f.model.bottomExtra(), 0);

    f.options.setEMailMethod(2);
    f.options.setSendOptions(f.options.SendOptions() | sendflag::AttachScreenshot);
    EXPECT_TRUE(f.model.sendOffered());
    EXPECT_TRUE(f.model.screenshotOffered());
    // With a send method set and screenshots attached, the extra height grows from 20 to 34.
    EXPECT_EQ(f.model.bottomExtra(), 34);
    f.details.sendDisabled = true;
    EXPECT_FALSE(f.model.sendOffered());
    EXPECT_FALSE(f.model.screenshotOffered()) << "no screenshot without sending";
    f.details.sendDisabled = false;
    f.options.setDialogOptions(f.options.DialogOptions() & ~dialogflag::OfferScreenshot);
    EXPECT_FALSE(f.model.screenshotOffered());

    f.options.setSupportAddress("file:///etc/passwd");
    EXPECT_EQ(f.model.supportUrl(), "") << "no link for other schemes";

    f.options.setTerminateAction(1);
    f.options.setTerminateOfferCount(3);
    // Terminate is offered only once the handled count exceeds the offer count: 3 against 3 is not
    // enough, 4 is.
    f.details.handledCount = 3;
    EXPECT_FALSE(f.model.terminateOffered());
    f.details.handledCount = 4;
    EXPECT_TRUE(f.model.terminateOffered());
    EXPECT_EQ(f.model.terminateButtonText(), "&Terminate");
    EXPECT_EQ(f.model.restartBoxText(), "Terminate application.");
    f.options.setTerminateAction(2);
    EXPECT_EQ(f.model.terminateButtonText(), "&Restart");
    // Action 1 means terminate, 2 means restart, and 0 offers neither.
    f.options.setTerminateAction(0);
    EXPECT_FALSE(f.model.terminateOffered());
}

TEST(DialogModel, TheProgramsScreenshotBoxStartsUnticked) {
    TrapModuleOptions options;
    std::string error;
    // This reads the program's own shipped options, not a fixture, so it checks their default
    // dialog flags.
    ASSERT_TRUE(hj::capture::loadProgramOptions(options, &error)) << error;
    EXPECT_EQ(options.DialogOptions() & dialogflag::ScreenshotTicked, 0);
    EXPECT_NE(options.DialogOptions() & dialogflag::SendTicked, 0);
    EXPECT_NE(options.DialogOptions() & dialogflag::OfferScreenshot, 0);
}

TEST(DialogModel, PagesAndTheFirstTab) {
    Fixture f;
    f.options.setLogOptions(0);
    f.options.setFirstDetailTab(2);
    // With no log flags only the General and CallStack pages exist. First tab 2 names the modules
    // page in the full order, which is absent, so the first page is used.
    EXPECT_EQ(f.model.pages(), (std::vector<DetailPage>{DetailPage::General, DetailPage::CallStack}));
    EXPECT_EQ(f.model.initialPage(), 0) << "the modules page is not there";
    f.options.setLogOptions(logflag::ModulesAndProcesses | logflag::AssemblerAndCpu);
    EXPECT_EQ(f.model.pages().size(), 6u);
    EXPECT_EQ(f.model.initialPage(), 2);
    f.options.setLogOptions(logflag::AssemblerAndCpu);
    f.options.setFirstDetailTab(5);
    // The first tab counts in the full six-page order. With only the assembler flag the pages are
    // General, CallStack, Assembler and CPU, so tab 5 (CPU) lands on index 3.
    EXPECT_EQ(f.model.initialPage(), 3) << "CPU is the fourth page without modules and processes";
    EXPECT_EQ(f.model.pageTabText(DetailPage::Cpu), "CPU");
    EXPECT_EQ(f.model.pageTitle(DetailPage::Processes), "Processes Information");
    EXPECT_EQ(f.model.columnHeads(DetailPage::CallStack),
              (std::vector<std::string>{"Address", "Module", "Unit", "Class", "Procedure/Method", "Line"}));
    EXPECT_EQ(f.model.columnHeads(DetailPage::Processes).back(), "Path");
}

TEST(DialogModel, CallStackListHasHeadersPicturesAndSeparators) {
    Fixture f;
    CallStackGroup thread = Fixture::printingThread();
    // The last field marks a row with the program's own debug data, which gets the unit picture
    // instead of the program one.
    thread.rows.push_back({{"00400010", "Brevanta", "main", "", "main", "12"}, ModuleKind::Program, true});
    CallStackGroup other;
    other.role = ThreadRole::Calling;
    other.threadId = 12;
    other.priority = "Low";
    other.className = "UpdateWorker";
    other.rows.push_back({{"1", "libmine.so", "", "", "", ""}, ModuleKind::Package, false});
    CallStackGroup leak;
    leak.leak = true;
    leak.leakType = "Data";
    leak.leakSize = 64;
    leak.leakCount = 2;
    f.details.callStack = {thread, other, leak};

    ListViewItems items;
    f.model.fillList(DetailPage::CallStack, items);
    // Each of the first two groups gives a header, its rows and an empty separator, taking rows 0
    // to 7. The leak group's header is row 8.
    ASSERT_EQ(items.count(), 10);
    EXPECT_TRUE(items.row(0).header);
    // The row's kind gives its colour. A running caller thread gets 3, and the plain calling
    // thread at row 5 gets 0.
    EXPECT_EQ(items.row(0).kind, 3) << "running and caller: dark red";
    EXPECT_EQ(items.row(0).headerText, "Exception Thread: ID=4711; Priority=Normal; [Main]");
    EXPECT_EQ(items.row(1).image, kImageProgram);
    EXPECT_EQ(items.row(2).image, kImageLibrary);
    EXPECT_EQ(items.row(3).image, kImageUnit) << "entries with the program's own debug data";
    EXPECT_TRUE(items.row(4).empty);
    EXPECT_EQ(items.row(5).kind, 0);
    EXPECT_EQ(items.row(5).headerText, "Calling Thread: ID=12; Priority=Low; Class=UpdateWorker");
    EXPECT_EQ(items.row(6).image, kImagePackage);
    EXPECT_EQ(items.row(8).headerText, "Memory Leak: Type=Data; Total size=64; Count=2");

    f.details.modules = {
        {{"400000", "Brevanta", "衡笺通用票据打印软件", "1.0.0", "2048 Kb", "", "/opt/Brevanta"},
         ModuleKind::Program}};
    // Filling again replaces the earlier call stack items, leaving one row with all seven module
    // cells.
    f.model.fillList(DetailPage::Modules, items);
    ASSERT_EQ(items.count(), 1);
    EXPECT_EQ(items.row(0).image, kImageProgram);
    EXPECT_EQ(items.row(0).cells.size(), 7u);
}

TEST(DialogModel, ShortDialogRefusesABadAddressAndStoresAGoodOne) {
    Fixture f;
    f.options.setEMailMethod(2);
    f.options.setTerminateAction(2);
    f.options.setTerminateOfferCount(0);
    f.details.reportText = "x\r\n  3.3 Email  : your.name@example.com\r\n";
    f.details.sentText = f.details.reportText;
    std::string message;
    // The address is checked after the blanks are trimmed. "a@b" fails, the message is filled in,
    // and the state and options stay untouched.
    EXPECT_FALSE(
        f.model.finishShortDialog(ExceptionDialogModel::ShortAction::Send, " a@b ", "steps", true, &message));
    EXPECT_EQ(message, "Invalid email.");
    EXPECT_FALSE(f.state.sendRequested) << "nothing taken while the dialog stays open";
    EXPECT_EQ(f.options.ReproduceText(), "");

    // A valid address is trimmed and stored in the options, in row 3.3 of both the report and the
    // sent text, and in the User/Email key of the settings file. The steps text is trimmed as
    // well.
    ASSERT_TRUE(f.model.finishShortDialog(ExceptionDialogModel::ShortAction::Send, " li@bank.com.cn ",
                                          "  printed a cheque\r\n", true, &message));
    EXPECT_TRUE(f.state.sendRequested);
    EXPECT_TRUE(f.state.terminateRequested);
    EXPECT_EQ(f.state.dialogType, kDialogNone);
    EXPECT_EQ(f.options.SenderEMail(), "li@bank.com.cn");
    EXPECT_EQ(f.options.ReproduceText(), "printed a cheque");
    EXPECT_EQ(f.details.reportText, "x\r\n  3.3 Email  : li@bank.com.cn\r\n");
    EXPECT_EQ(f.details.sentText, f.details.reportText);
    EXPECT_EQ(hj::files::ReadIniString(f.dir.file("FaultTrap.ini"), "User", "Email"), "li@bank.com.cn");
    EXPECT_EQ(f.model.savedEmail(), "li@bank.com.cn");

    // ShowDetails hands on to the detailed dialog. An empty address here keeps the one stored
    // before.
    ASSERT_TRUE(
        f.model.finishShortDialog(ExceptionDialogModel::ShortAction::ShowDetails, "", "", false, &message));
    EXPECT_EQ(f.state.dialogType, kDialogDetailed) << "the link leads on to the detailed dialog";
    EXPECT_EQ(f.options.SenderEMail(), "li@bank.com.cn") << "an empty address changes nothing";
}

// The steps to reproduce, in the short dialog or the request box, are kept as the report
// and the trackers take them: any script, no control characters but line breaks, bounded.
TEST(DialogModel, TheStepsToReproduceAreKeptBoundedInAnyScript) {
    Fixture f;
    std::string message;
    // The typed text holds an embedded NUL. sizeof minus one keeps it in the string and drops only
    // the terminator.
    const char typed[] = "先点打印\0再点预览\r\nthen Esc ";
    ASSERT_TRUE(f.model.finishShortDialog(ExceptionDialogModel::ShortAction::DontSend, "",
                                          std::string(typed, sizeof typed - 1), false, &message));
    // The NUL becomes a blank, the line break stays, and the trailing blank is trimmed.
    EXPECT_EQ(f.options.ReproduceText(), "先点打印 再点预览\r\nthen Esc");
    // A 3 MiB text is cut to kMaxSectionBytes and an ellipsis is appended.
    f.model.storeReproduceText(std::string(3 << 20, 'x'));
    EXPECT_EQ(f.options.ReproduceText(), std::string(kMaxSectionBytes, 'x') + "…");
}

TEST(DialogModel, DetailedChoicesGoToFlagsAndHandling) {
    Fixture f;
    f.options.setEMailMethod(2);
    f.options.setSendOptions(f.options.SendOptions() | sendflag::AttachScreenshot);
    f.state.dialogType = kDialogDetailed;
    // The ticks are written back into the dialog flags, while the requests follow the rules: no
    // send means no screenshot. Finishing clears the dialog type.
    f.model.storeDetailedChoices(false, true, true);
    EXPECT_EQ(f.options.DialogOptions() & dialogflag::SendTicked, 0) << "kept for the rest of the run";
    EXPECT_NE(f.options.DialogOptions() & dialogflag::ScreenshotTicked, 0);
    EXPECT_FALSE(f.state.sendRequested);
    EXPECT_FALSE(f.state.screenshotRequested) << "no screenshot without sending";
    EXPECT_TRUE(f.state.copyRequested);
    EXPECT_EQ(f.state.dialogType, kDialogNone);

    f.model.storeDetailedChoices(true, true, false);
    EXPECT_TRUE(f.state.sendRequested);
    EXPECT_TRUE(f.state.screenshotRequested);

    // After cancel the same choices request nothing and mark the handling cancelled.
    f.model.cancel();
    f.model.storeDetailedChoices(true, true, false);
    EXPECT_FALSE(f.state.sendRequested) << "Escape sends nothing";
    EXPECT_TRUE(f.state.cancelled);

    Fixture none; // no send method: hidden boxes request nothing
    // Without a send method the send and screenshot boxes are hidden. Their choices are ignored
    // and their flags left as they were.
    none.model.storeDetailedChoices(true, true, false);
    EXPECT_FALSE(none.state.sendRequested);
    EXPECT_NE(none.options.DialogOptions() & dialogflag::SendTicked, 0) << "hidden boxes keep their flags";
}

TEST(DialogSettings, GeometryAndColumnWidthsRoundTripWithDefaults) {
    hj::test::ScratchDir dir;
    const std::string path = dir.file("FaultTrap.ini");
    {
        // A settings file with no saved values gives the defaults: 745 by 468, no position so the
        // dialog is centred, and fixed column widths per page. General has no columns.
        DialogSettings settings(path);
        const auto g = settings.geometry();
        EXPECT_EQ(g.width, 745);
        EXPECT_EQ(g.height, 468);
        EXPECT_FALSE(g.left.has_value()) << "no place saved: centred";
        EXPECT_EQ(settings.columnWidths(DetailPage::CallStack),
                  (std::vector<int>{89, 92, 126, 126, 200, 61}));
        EXPECT_EQ(settings.columnWidths(DetailPage::Modules).size(), 7u);
        EXPECT_EQ(settings.columnWidths(DetailPage::Processes).back(), 330);
        EXPECT_TRUE(settings.columnWidths(DetailPage::General).empty());
        settings.setGeometry({800, 500, 10, 20, DialogSettings::kShowMaximized});
        settings.setColumnWidths(DetailPage::Processes, {1, 2, 3, 4, 5, 6, 7, 8});
        settings.setEmail("li@bank.cn");
        // The file is written with CRLF lines. Processes widths are stored under ColPro keys
        // counted from 0, so the eighth width is ColPro7.
        ASSERT_TRUE(settings.save());
    }
    std::string bytes;
    ASSERT_TRUE(hj::files::readWholeFile(path, bytes));
    EXPECT_NE(bytes.find("[Coordinates]\r\nWidth=800\r\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("ColPro7=8\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("[User]\r\nEmail=li@bank.cn\r\n"), std::string::npos);

    // Call stack widths are stored under plain Col keys. A negative or non-numeric value falls
    // back to that column's default, 126 here.
    hj::files::WriteIniString(path, "Coordinates", "Col2", "-5");
    hj::files::WriteIniString(path, "Coordinates", "Col3", "wide");
    const DialogSettings again(path);
    const auto g = again.geometry();
    EXPECT_EQ(g.left, 10);
    EXPECT_EQ(g.top, 20);
    EXPECT_EQ(g.showState, DialogSettings::kShowMaximized);
    EXPECT_EQ(again.columnWidths(DetailPage::Processes), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(again.columnWidths(DetailPage::CallStack)[2], 126) << "a negative width gives the default";
    EXPECT_EQ(again.columnWidths(DetailPage::CallStack)[3], 126);
    EXPECT_EQ(again.email(), "li@bank.cn");
}

namespace {
// Records each call from SendProgress, so tests can check what a window would have shown.
struct RecordingView : SendProgressView {
    std::vector<std::string> texts;
    std::vector<int> positions;
    int closed = 0;
    void showText(const std::string& text) override { texts.push_back(text); }
    void showPosition(int percent) override { positions.push_back(percent); }
    void closeView() override { ++closed; }
};
} // namespace

TEST(SendProgress, TheBarNeverMovesBack) {
    TrapModuleOptions options;
    RecordingView view;
    SendProgress progress(options, &view);
    // A value below the current position is dropped, an equal one is shown again, and one over 100
    // is clamped. So 10, 40, 30, 40, 0, 70, 250, 90 shows 10, 40, 40, 70 and 100, and the final 90
    // is ignored.
    for (int p : {10, 40, 30, 40, 0, 70, 250, 90}) {
        progress.SetSendDialogProgress(p);
    }
    EXPECT_EQ(view.positions, (std::vector<int>{10, 40, 40, 70, 100}));
    EXPECT_EQ(progress.position(), 100);

    SendProgress percent(options, &view);
    view.positions.clear();
    // 1 of 3 gives 33. A zero total is ignored, stepping by 10 gives 43, and 2 of 4 gives 50.
    percent.SetSendDialogPercent(1, 3);
    percent.SetSendDialogPercent(5, 0);
    percent.StepSendDialogProgress(10);
    percent.SetSendDialogPercent(2, 4);
    EXPECT_EQ(view.positions, (std::vector<int>{33, 43, 50}));
}

TEST(SendProgress, StepTextsAndSmtpStates) {
    TrapModuleOptions options;
    RecordingView view;
    SendProgress progress(options, &view);
    // The message counter is put in front of each step text as "Message 2/3: ".
    progress.setMessage(2, 3);
    progress.SetSendDialogStep("正在发送报告");
    EXPECT_EQ(progress.text(), "Message 2/3: 正在发送报告");
    progress.ReportSMTPProgress(0, 0, 0);
    EXPECT_EQ(progress.text(), "Connecting with server...");
    progress.ReportSMTPProgress(1, 0, 0);
    EXPECT_EQ(progress.text(), "Connected with server.");
    // SMTP states 0, 1 and 2 map to the connecting, connected and sending texts. Two of three
    // parts is 66.7, rounded to 67.
    progress.ReportSMTPProgress(2, 3, 2);
    EXPECT_EQ(progress.text(), "Sending message...");
    EXPECT_EQ(progress.position(), 67) << "rounded to the nearest percent";
    progress.CloseSendDialog();
    EXPECT_EQ(view.closed, 1);

    // A null view is allowed, and the position is still tracked.
    SendProgress silent(options, nullptr);
    silent.SetSendDialogProgress(50);
    EXPECT_EQ(silent.position(), 50) << "without a window the senders run silently";

    HandlingState state;
    // The window is wanted only with a send method configured, the third argument true, and no
    // failed dialog.
    EXPECT_FALSE(SendProgress::wanted(options, state, true)) << "no send method";
    options.setWebMethod(1);
    EXPECT_TRUE(SendProgress::wanted(options, state, true));
    EXPECT_FALSE(SendProgress::wanted(options, state, false));
    state.dialogFailed = true;
    EXPECT_FALSE(SendProgress::wanted(options, state, true));
}

// ---- the dialogs' data read back from a stored report ----

TEST(DetailsOfReport, EveryPageComesBackFromTheStoredText) {
    std::string text;
    // HJ_TEST_DATA points at the tests' data directory, where a stored null-read report is kept.
    ASSERT_TRUE(hj::files::readWholeFile(std::string(HJ_TEST_DATA) + "/reports/null-read-report.txt", text));
    // The whole stored text becomes the sent text. The call stack, modules, processes, assembler
    // and CPU pages are each rebuilt from their sections.
    const hj::reports::ReportDetails d = hj::reports::DetailsOfReport(text);
    EXPECT_EQ(d.exceptionMessage,
              "Access violation at address 0000555555556A2C. Read of address 0000000000000000.");
    EXPECT_EQ(d.sentText, text);
    ASSERT_EQ(d.callStack.size(), 2u);
    const auto& exception = d.callStack[0];
    EXPECT_EQ(exception.role, hj::reports::ThreadRole::Exception);
    EXPECT_EQ(exception.threadId, 4660u);
    EXPECT_EQ(exception.priority, "Normal");
    EXPECT_TRUE(exception.mainThread);
    ASSERT_EQ(exception.rows.size(), 2u);
    EXPECT_EQ(exception.rows[0].cells,
              (std::array<std::string, 6>{"0000555555556A2C", "Brevanta", "ChequePage.cpp", "ChequePage",
                                          "BtnChkPrnClick", "412[2]"}));
    const auto& running = d.callStack[1];
    // An empty row separates thread groups, so the second group is read as the running thread.
    EXPECT_EQ(running.role, hj::reports::ThreadRole::Running) << "set apart by an empty row";
    EXPECT_EQ(running.threadId, 4661u);
    EXPECT_EQ(running.className, "HttpWorker");
    EXPECT_FALSE(running.mainThread);
    ASSERT_EQ(running.rows.size(), 1u);
    EXPECT_EQ(running.rows[0].cells[4], "clock_nanosleep");
    ASSERT_EQ(d.modules.size(), 2u);
    EXPECT_EQ(d.modules[1].cells[1], "libc.so.6");
    EXPECT_EQ(d.modules[0].cells[6], "/opt/衡笺");
    ASSERT_EQ(d.processes.size(), 2u);
    EXPECT_EQ(d.processes[1][1], "Brevanta");
    EXPECT_EQ(d.assemblerText.rfind("---", 0), 0u) << "the page has its own title";
    EXPECT_NE(d.assemblerText.find("<-- EXCEPTION"), std::string::npos);
    EXPECT_EQ(d.cpuText.rfind("Registers:", 0), 0u);

    // Text without report sections gives empty lists and no error.
    const hj::reports::ReportDetails none = hj::reports::DetailsOfReport("not a report");
    EXPECT_TRUE(none.callStack.empty());
    EXPECT_TRUE(none.modules.empty());
}
