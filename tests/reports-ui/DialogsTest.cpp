/*
 * Exercises the crash-report dialogs (detailed, short, reproduce-request and send progress)
 * through the fixture's model, options, handling state and settings file, checking which widgets
 * appear, what is saved and what the handling state records. `Runner` swaps in a dialog runner
 * through `setDialogRunner`, so every dialog the code under test runs is shown, waited on until
 * painted, handed to a test callback and closed with Escape if still open. `QtGuiThread` installs
 * a window system whose GUI thread is the QApplication's thread and whose posted work runs as
 * queued calls. `onOtherThread` keeps the GUI event loop turning while a worker thread hands
 * dialogs or the send window over to the GUI thread.
 */
#include "DialogFixture.h"
#include "capture/LastError.h"
#include "capture/TrapModuleOptions.h"
#include "capture/WindowSystem.h"
#include "files/IniProfile.h"
#include "reports/DialogModel.h"
#include "reports/SendProgress.h"
#include "reports/delivery/ReportDelivery.h"
#include "reports/ui/DetailListView.h"
#include "reports/ui/DialogHandOver.h"
#include "reports/ui/ExceptionDialog.h"
#include "reports/ui/ExceptionDialogs.h"
#include "reports/ui/ReproduceRequestDialog.h"
#include "reports/ui/SendDialog.h"
#include "reports/ui/ShortExceptionDialog.h"
#include "support/MessageAnswers.h"
#include "support/ScratchDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace hj::reports;
using namespace hj::reports::ui;
using hj::capture::ModuleKind;

namespace {

// Fills the report details the dialogs read: a two-line exception message, a report text with a
// "3.3 Email : " line, a sent text that starts as a copy of the report text, and a call stack
// holding one thread from `printingThread()`.
struct Fixture : hj::test::DialogFixture {
    Fixture() {
        // The message box test checks that the box text starts with this first line.
        details.exceptionMessage = "金额无效！\nAccess violation at address 0045A1B2 in module 'Brevanta'.";
        details.reportText =
            "衡笺通用票据打印软件 - 异常报告\r\n\r\nApplication:\r\n  3.3 Email : your.name@example.com\r\n";
        details.sentText = details.reportText;
        details.callStack = {printingThread()};
    }
    // Email method 2 plus the screenshot send flag is what the tests use to make the send and
    // screenshot boxes appear.
    void offerSending() {
        options.setEMailMethod(2);
        options.setSendOptions(options.SendOptions() | sendflag::AttachScreenshot);
    }
};

// Polls up to 200 times at 10 ms, about two seconds, letting events run in between, and returns
// the final painted state, so callers that ignore the result simply go on.
bool waitPainted(TrapDialog& dialog) {
    for (int i = 0; i < 200 && !dialog.painted(); ++i) {
        QTest::qWait(10);
    }
    return dialog.painted();
}

// Works every dialog that the code under test runs: shows it, waits until it is on the
// screen, hands it to `work` and closes it (Escape) when `work` left it open.
class Runner {
public:
    explicit Runner(std::function<void(TrapDialog&)> work) : m_work(std::move(work)) {
        // The runner in force before is kept and put back by the destructor. The lambda captures
        // `this`, so the Runner must outlive every dialog shown while it is installed.
        m_old = setDialogRunner([this](TrapDialog& dialog) {
            ++count;
            dialog.show();
            waitPainted(dialog);
            m_work(dialog);
            // A dialog the callback already closed is left alone, so the runner returns the result
            // that the callback's button set.
            if (dialog.isVisible()) {
                dialog.reject();
            }
            return dialog.result();
        });
    }
    ~Runner() { setDialogRunner(std::move(m_old)); }
    int count = 0;

private:
    std::function<void(TrapDialog&)> m_work;
    DialogRunner m_old;
};

// Uses the widget's own hidden flag rather than `isVisible`, because most dialogs here are never
// shown, and `isVisible` would then be false for all of their children.
bool shown(const QWidget* w) {
    return !w->isHidden();
}

} // namespace

// The first block keeps the default options; the second turns on sending, help, expanded opening,
// termination, a support address and the module and process lists, and checks each matching
// widget.
TEST(ExceptionDialog, ShowsWhatTheOptionsSay) {
    {
        Fixture f; // defaults: no send method
        ExceptionDialog dialog(f.model);
        EXPECT_EQ(dialog.windowTitle(), "Error occurred");
        EXPECT_FALSE(shown(dialog.sendBox())) << "no send method: no send box";
        EXPECT_FALSE(shown(dialog.screenshotBox()));
        EXPECT_TRUE(shown(dialog.copyBox()));
        EXPECT_FALSE(dialog.copyBox()->isChecked());
        EXPECT_FALSE(shown(dialog.supportLink()));
        EXPECT_FALSE(shown(dialog.helpButton()));
        EXPECT_FALSE(shown(dialog.terminateButton())) << "the first error offers no termination";
        EXPECT_FALSE(dialog.expanded());
        EXPECT_EQ(dialog.detailsButton()->text(), "&Details >>");
        EXPECT_GE(dialog.width(), 340);
        EXPECT_LE(dialog.width(), 640);
    }
    {
        Fixture f;
        f.offerSending();
        f.options.setDialogOptions(f.options.DialogOptions() | dialogflag::ShowHelp |
                                   dialogflag::OpenExpanded);
        // With termination action 1 and an offer count of 0, the Terminate button is shown even
        // though the defaults hide it on the first error.
        f.options.setTerminateAction(1);
        f.options.setTerminateOfferCount(0);
        f.options.setSupportAddress("https://support.example.cn");
        f.options.setLogOptions(logflag::ModulesAndProcesses);
        ExceptionDialog dialog(f.model);
        EXPECT_TRUE(shown(dialog.sendBox()));
        EXPECT_TRUE(dialog.sendBox()->isChecked());
        EXPECT_TRUE(shown(dialog.screenshotBox()));
        EXPECT_FALSE(dialog.screenshotBox()->isChecked()) << "the screenshot box starts unticked";
        EXPECT_TRUE(dialog.screenshotBox()->isEnabled());
        // The send box starts ticked, so this click unticks it, and the screenshot box must then
        // be disabled.
        dialog.sendBox()->click();
        EXPECT_FALSE(dialog.screenshotBox()->isEnabled()) << "no screenshot without sending";
        EXPECT_TRUE(shown(dialog.supportLink()));
        EXPECT_TRUE(shown(dialog.helpButton()));
        EXPECT_TRUE(shown(dialog.terminateButton()));
        EXPECT_EQ(dialog.terminateButton()->text(), "&Terminate");
        EXPECT_TRUE(dialog.expanded());
        EXPECT_EQ(dialog.detailsButton()->text(), "<< &Details");
        // The module and process log option adds a fourth tab, named "Processes".
        EXPECT_EQ(dialog.tabs()->count(), 4);
        EXPECT_EQ(dialog.tabs()->tabText(3), "Processes");
    }
}

TEST(ShortExceptionDialog, HidesSendingWithoutASendMethod) {
    Fixture f;
    // Dropping the details-link flag hides the link in the quiet dialog; the full dialog keeps the
    // default flags and shows the link.
    f.options.setDialogOptions(f.options.DialogOptions() & ~dialogflag::ShowDetailsLink);
    ShortExceptionDialog quiet(f.model);
    EXPECT_FALSE(shown(quiet.sendRequestText()));
    EXPECT_FALSE(shown(quiet.emailEdit()));
    EXPECT_FALSE(shown(quiet.sendButton())) << "nothing could be sent";
    EXPECT_EQ(quiet.dontSendButton()->text(), "&OK");
    EXPECT_FALSE(shown(quiet.detailsLink()));
    EXPECT_FALSE(shown(quiet.reproduceEdit()));
    EXPECT_FALSE(shown(quiet.restartBox()));

    Fixture g;
    g.offerSending();
    // With sending requested, the buttons read "Send Error Report" and "Don't Send"; with no send
    // method the second button becomes "&OK".
    g.state.sendRequested = true;
    g.options.setLogOptions(g.options.LogOptions() | logflag::AskReproduce);
    // The address is written under User/Email in the fixture's FaultTrap.ini, which the short
    // dialog reads to fill its email field.
    hj::files::WriteIniString(g.dir.file("FaultTrap.ini"), "User", "Email", "li@bank.cn");
    ShortExceptionDialog full(g.model);
    EXPECT_TRUE(shown(full.sendRequestText()));
    EXPECT_TRUE(shown(full.sendButton()));
    EXPECT_EQ(full.sendButton()->text(), "&Send Error Report");
    EXPECT_EQ(full.dontSendButton()->text(), "&Don't Send");
    EXPECT_EQ(full.emailEdit()->text(), "li@bank.cn") << "pre-filled from the settings file";
    EXPECT_TRUE(shown(full.detailsLink()));
    EXPECT_TRUE(shown(full.reproduceEdit()));
    EXPECT_GT(full.height(), quiet.height()) << "the height follows what is shown";
}

// `openDetails` on the short dialog makes `ShowExceptionDialogs` run the detailed dialog next,
// expanded on page 0. The callback records object names so the order can be checked. At the end
// the dialog type is reset to none and no failure is recorded.
TEST(ExceptionDialogs, TheLinkOpensTheDetailedDialogExpanded) {
    Fixture f;
    f.state.dialogType = kDialogShort;
    std::vector<std::string> seen;
    Runner runner([&](TrapDialog& dialog) {
        seen.push_back(dialog.objectName().toStdString());
        if (auto* shortDialog = qobject_cast<ShortExceptionDialog*>(&dialog)) {
            shortDialog->openDetails();
        } else if (auto* detailed = qobject_cast<ExceptionDialog*>(&dialog)) {
            EXPECT_TRUE(detailed->expanded());
            EXPECT_EQ(detailed->currentPage(), 0);
            detailed->okButton()->click();
        }
    });
    ShowExceptionDialogs(f.model);
    EXPECT_EQ(seen, (std::vector<std::string>{"ShortExceptionDialog", "ExceptionDialog"}));
    EXPECT_EQ(f.state.dialogType, kDialogNone);
    EXPECT_FALSE(f.state.dialogFailed);
}

TEST(ExceptionDialogs, MessageBoxTypeShowsOneBoxAndClearsTheType) {
    Fixture f;
    f.state.dialogType = kDialogMessageBox;
    // `Messages` captures message boxes instead of showing them, keeping each box's caption, text
    // and icon.
    hj::test::Messages messages;
    ShowExceptionDialogs(f.model);
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_EQ(messages.seen[0].caption, "Error occurred");
    EXPECT_TRUE(messages.seen[0].text.startsWith(QStringLiteral("金额无效！")));
    EXPECT_EQ(messages.seen[0].icon, hj::platform::ui::MsgIcon::Stop);
    EXPECT_EQ(f.state.dialogType, kDialogNone);
}

TEST(ExceptionDialogs, ADialogThatNeverReachesTheScreenIsRecordedAsFailed) {
    Fixture f;
    f.options.setLogOptions(f.options.LogOptions() | logflag::AskReproduce);
    f.state.dialogType = kDialogDetailed;
    // This runner rejects the dialog without showing it, so it is never painted.
    // `ShowExceptionDialogs` must record this as a failed dialog with the eeShowError error, and
    // later requests, even with AskReproduce on, return false.
    const DialogRunner old = setDialogRunner([](TrapDialog& dialog) {
        dialog.reject(); // ends before it was ever painted
        return 0;
    });
    // Clearing first ensures the error checked below comes from this run only.
    hj::capture::ClearLastFaultTrapError();
    ShowExceptionDialogs(f.model);
    setDialogRunner(old);
    EXPECT_TRUE(f.state.dialogFailed);
    EXPECT_EQ(f.state.dialogType, kDialogNone);
    const auto error = hj::capture::lastFaultTrapError();
    EXPECT_EQ(error.code, hj::capture::FaultTrapErrorCode::eeShowError);
    EXPECT_EQ(error.message, "Cannot show the DialogBox window.");
    EXPECT_FALSE(ShowReproduceRequest(f.model, true)) << "no further dialogs after a failed one";
}

TEST(ExceptionDialogs, AVetoedTerminationShowsTheDialogAgain) {
    // Vetoes only the first termination notice. The first Terminate click therefore brings the
    // dialog back, and the second ends it: two runs, two notices, and termination requested.
    struct Veto : DialogEvents {
        int calls = 0;
        void terminateNotification(bool& request) override {
            if (++calls == 1) {
                request = false;
            }
        }
    } veto;
    Fixture f;
    // The model shares the fixture's options, state and details but reports its events to `veto`,
    // and keeps its settings in the fixture's FaultTrap.ini.
    ExceptionDialogModel model(f.options, f.state, f.details, &veto, f.dir.file("FaultTrap.ini"));
    f.options.setTerminateAction(2);
    f.options.setTerminateOfferCount(0);
    f.state.dialogType = kDialogDetailed;
    Runner runner(
        [](TrapDialog& dialog) { qobject_cast<ExceptionDialog*>(&dialog)->terminateButton()->click(); });
    ShowExceptionDialogs(model);
    EXPECT_EQ(runner.count, 2);
    EXPECT_EQ(veto.calls, 2);
    EXPECT_TRUE(f.state.terminateRequested);
}

// A saved place far off the screen keeps its saved size of 600x400 but is centred in the work
// area. OK writes the width back. A saved place on the screen is kept, and without a saved width
// and height the expanded dialog is 745x468.
TEST(ExceptionDialog, SavedPlaceOffTheScreenGivesACentredDialog) {
    const QRect area = TrapDialog::workArea();
    {
        Fixture f;
        f.options.setDialogOptions(f.options.DialogOptions() | dialogflag::OpenExpanded);
        hj::files::IniProfile ini(f.dir.file("FaultTrap.ini"));
        ini.writeInteger("Coordinates", "Left", -3000);
        ini.writeInteger("Coordinates", "Top", 5000);
        ini.writeInteger("Coordinates", "Width", 600);
        ini.writeInteger("Coordinates", "Height", 400);
        ASSERT_TRUE(ini.save());
        ExceptionDialog dialog(f.model);
        dialog.show();
        waitPainted(dialog);
        EXPECT_EQ(dialog.size(), QSize(600, 400));
        // A tolerance of two pixels allows for halving odd sizes when centring.
        EXPECT_LE((dialog.frameGeometry().center() - area.center()).manhattanLength(), 2);
        dialog.okButton()->click();
        EXPECT_EQ(f.ini("Coordinates", "Width"), "600");
    }
    {
        Fixture f;
        f.options.setDialogOptions(f.options.DialogOptions() | dialogflag::OpenExpanded);
        hj::files::IniProfile ini(f.dir.file("FaultTrap.ini"));
        ini.writeInteger("Coordinates", "Left", area.left() + 10);
        ini.writeInteger("Coordinates", "Top", area.top() + 20);
        ASSERT_TRUE(ini.save());
        ExceptionDialog dialog(f.model);
        dialog.show();
        waitPainted(dialog);
        EXPECT_EQ(dialog.pos(), area.topLeft() + QPoint(10, 20)) << "a place on the screen is kept";
        EXPECT_EQ(dialog.size(), QSize(745, 468));
    }
}

// With a timeout of 5, four ticks followed by a click reset the count to 0. Four more ticks leave
// the dialog open, and the fifth closes it and marks the handling as cancelled.
TEST(TrapDialog, AutoClosesAfterFiveTicksAndAnyClickStartsTheCountAgain) {
    Fixture f;
    f.options.setDialogTimeout(5);
    ExceptionDialog dialog(f.model);
    dialog.show();
    ASSERT_TRUE(waitPainted(dialog));
    for (int i = 0; i < 4; ++i) {
        dialog.autoCloseTick();
    }
    QTest::mouseClick(dialog.copyBox(), Qt::LeftButton);
    EXPECT_EQ(dialog.autoCloseCount(), 0) << "a click starts the count again";
    for (int i = 0; i < 4; ++i) {
        dialog.autoCloseTick();
    }
    EXPECT_TRUE(dialog.isVisible());
    dialog.autoCloseTick();
    EXPECT_FALSE(dialog.isVisible()) << "the fifth untouched tick closes it";
    EXPECT_TRUE(f.state.cancelled);

    // The timer drives the same count.
    Fixture g;
    g.options.setDialogTimeout(5);
    // The interval is static and the dialog takes it at construction, so resetting it to 1000
    // right away leaves `timed` at 20 ms. Five ticks then take about 100 ms, well inside the 3 s
    // wait, while later dialogs get the normal interval.
    TrapDialog::setTickInterval(20);
    ExceptionDialog timed(g.model);
    TrapDialog::setTickInterval(1000);
    timed.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !timed.isVisible(); }, 3000));
}

// A 30 ms grace must not close a dialog that was only created, not shown. The grace goes back to
// 3000 ms so that a slow machine does not close the shown dialog.
TEST(TrapDialog, ThePaintWatchNeverClosesADialogNotYetShown) {
    TrapDialog::setPaintGrace(30);
    Fixture f;
    ExceptionDialog dialog(f.model);
    QTest::qWait(120); // created, not shown yet: far past the grace time
    EXPECT_FALSE(dialog.closedUnpainted());
    EXPECT_EQ(dialog.result(), 0);
    TrapDialog::setPaintGrace(3000); // a slow test machine must not fail the rest
    dialog.show();
    ASSERT_TRUE(waitPainted(dialog));
    QTest::qWait(120);
    EXPECT_TRUE(dialog.isVisible()) << "shown and painted: it stays";
    EXPECT_FALSE(dialog.closedUnpainted());

    // A dialog that is shown but cannot paint ends after the grace time.
    struct Blind : ExceptionDialog {
        using ExceptionDialog::ExceptionDialog;
        // Paint events are swallowed as handled, so `painted()` never turns true and the paint
        // watch must close the dialog once its 30 ms grace has passed.
        bool event(QEvent* e) override {
            return e->type() == QEvent::Paint ? true : ExceptionDialog::event(e);
        }
    } blind(f.model);
    TrapDialog::setPaintGrace(30);
    blind.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return blind.closedUnpainted(); }, 2000));
    EXPECT_FALSE(blind.isVisible());
    TrapDialog::setPaintGrace(3000);
}

// First detail tab 1 opens a page with a list whose default widths are 89, 92, 126, 126, 200 and
// 61. Page 0 has no list. Widths survive a page change, are saved on OK as Coordinates Col0 to
// Col5, and are read back by a new dialog.
TEST(ExceptionDialog, ColumnWidthsPersist) {
    Fixture f;
    f.options.setDialogOptions(f.options.DialogOptions() | dialogflag::OpenExpanded);
    f.options.setFirstDetailTab(1);
    {
        ExceptionDialog dialog(f.model);
        dialog.show();
        waitPainted(dialog);
        ASSERT_NE(dialog.currentList(), nullptr);
        EXPECT_EQ(dialog.currentList()->columnWidths(), (std::vector<int>{89, 92, 126, 126, 200, 61}));
        dialog.currentList()->header()->resizeSection(4, 333);
        dialog.setCurrentPage(0); // leaving the page keeps its widths
        EXPECT_EQ(dialog.currentList(), nullptr);
        dialog.setCurrentPage(1);
        EXPECT_EQ(dialog.currentList()->columnWidths()[4], 333);
        dialog.currentList()->header()->resizeSection(0, 120);
        dialog.okButton()->click();
    }
    EXPECT_EQ(f.ini("Coordinates", "Col0"), "120");
    EXPECT_EQ(f.ini("Coordinates", "Col4"), "333");
    ExceptionDialog again(f.model);
    EXPECT_EQ(again.currentList()->columnWidths(), (std::vector<int>{120, 92, 126, 126, 333, 61}));
}

// The box is answered with Ok. "a@b" is refused and keeps the dialog open. A valid address closes
// it, requests sending, is saved under User/Email, and replaces the address on the report's email
// line.
TEST(ShortExceptionDialog, AnInvalidAddressKeepsItOpen) {
    Fixture f;
    f.offerSending();
    ShortExceptionDialog dialog(f.model);
    dialog.show();
    waitPainted(dialog);
    hj::test::Messages messages(QMessageBox::Ok);
    dialog.emailEdit()->setText("a@b");
    dialog.sendButton()->click();
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_EQ(messages.seen[0].text, "Invalid email.");
    EXPECT_EQ(messages.seen[0].caption, "Error.");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(f.state.sendRequested);

    dialog.emailEdit()->setText("li@bank.com.cn");
    dialog.sendButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(f.state.sendRequested);
    EXPECT_EQ(f.ini("User", "Email"), "li@bank.com.cn");
    EXPECT_NE(f.details.sentText.find("3.3 Email : li@bank.com.cn"), std::string::npos);
}

TEST(ExceptionDialog, TheSupportLinkOpensOnlyWebAndMailAddresses) {
    std::vector<QString> opened;
    // The opener only records the URL and reports success, so nothing is actually opened; the old
    // opener is put back at the end.
    const UrlOpener old = setUrlOpener([&](const QString& url) {
        opened.push_back(url);
        return true;
    });
    Fixture f;
    f.options.setSupportAddress(" https://support.example.cn/bank ");
    f.options.setDialogOptions(f.options.DialogOptions() | dialogflag::TopMost);
    ExceptionDialog dialog(f.model);
    EXPECT_TRUE(dialog.topMost());
    // Activating the link opens the configured address with its surrounding spaces trimmed, and
    // clears the topmost flag.
    emit dialog.supportLink()->linkActivated(QStringLiteral("#"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://support.example.cn/bank");
    EXPECT_FALSE(dialog.topMost()) << "the browser may come to the front";

    // Addresses with file, javascript and ftp schemes hide the link and are refused by
    // `openSupportAddress`, so the count of opened URLs stays at one.
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x.cn"}) {
        f.options.setSupportAddress(address);
        ExceptionDialog other(f.model);
        EXPECT_FALSE(shown(other.supportLink())) << address;
        EXPECT_FALSE(openSupportAddress(QString::fromLatin1(address)));
    }
    EXPECT_EQ(opened.size(), 1u);
    setUrlOpener(old);
}

// The request dialog is topmost and shows the saved text. The entered steps are stored trimmed of
// spaces and the trailing newline. A report marked as a duplicate gets no request.
TEST(ReproduceRequestDialog, KeepsTheTrimmedSteps) {
    Fixture f;
    f.options.setLogOptions(f.options.LogOptions() | logflag::AskReproduce);
    f.options.setReproduceText("earlier");
    Runner runner([](TrapDialog& dialog) {
        auto* request = qobject_cast<ReproduceRequestDialog*>(&dialog);
        EXPECT_TRUE(request->topMost());
        EXPECT_EQ(request->stepsEdit()->toPlainText(), "earlier");
        request->stepsEdit()->setPlainText("  打开支票页，点打印  \n");
        request->okButton()->click();
    });
    EXPECT_TRUE(ShowReproduceRequest(f.model, true));
    EXPECT_EQ(f.options.ReproduceText(), "打开支票页，点打印");
    f.details.duplicate = true;
    EXPECT_FALSE(ShowReproduceRequest(f.model, true)) << "not for a report the log holds already";
}

TEST(DetailListView, AClickOnTheBoxFoldsTheThread) {
    Fixture f;
    DetailListView view;
    view.resize(700, 300);
    view.setColumns({"Address", "Module", "Unit", "Class", "Procedure/Method", "Line"});
    // One call-stack thread gives four rows, with the procedure "printCheque" in row 1, column 4.
    f.model.fillList(DetailPage::CallStack, view.items());
    view.reload();
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.model()->rowCount(), 4);
    EXPECT_EQ(view.model()->index(1, 4).data().toString(), "printCheque");
    const QRect header = view.visualRect(view.model()->index(0, 0));
    // Clicks are placed relative to row 0: at x 40 nothing folds, at (6,6) the rows drop from 4 to
    // 2, and a double-click at x 100 brings them back to 4.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, header.topLeft() + QPoint(40, 5));
    EXPECT_EQ(view.model()->rowCount(), 4) << "beside the box nothing folds";
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, header.topLeft() + QPoint(6, 6));
    EXPECT_EQ(view.model()->rowCount(), 2) << "the thread's rows are folded away";
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, header.topLeft() + QPoint(100, 6));
    EXPECT_EQ(view.model()->rowCount(), 4);
}

// Web method 1 gives a send window titled "Send." in the bottom-right corner of the work area.
// Progress reported from another thread in the order 20, 60, 40, 10, 80, 70 leaves the bar at 80,
// and a direct 30 is ignored too. With web method 0, no window is made but `painted` is set, so
// later steps do not wait for it.
TEST(SendDialog, TheBarNeverMovesBackWhateverThreadReports) {
    hj::capture::TrapModuleOptions options;
    options.setWebMethod(1);
    HandlingState state;
    auto window = ShowSendDialog(options, state, true, false);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Send.");
    const QRect area = TrapDialog::workArea();
    EXPECT_LE((window->frameGeometry().bottomRight() - area.bottomRight()).manhattanLength(), 2)
        << "in the corner, out of the way";
    SendProgress progress(options, window.get());
    std::thread sender([&] {
        progress.setMessage(1, 2);
        progress.SetSendDialogStep("连接服务器");
        for (int p : {20, 60, 40, 10, 80, 70}) {
            progress.SetSendDialogProgress(p);
        }
    });
    sender.join();
    // Values from the sender thread arrive through the GUI thread's events, so the test waits up
    // to 2 s for the highest value.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->bar()->value() == 80; }, 2000));
    EXPECT_EQ(window->stepLabel()->text(), "Message 1/2: 连接服务器");
    window->showPosition(30); // straight to the window, too
    EXPECT_EQ(window->bar()->value(), 80);
    progress.CloseSendDialog();
    EXPECT_FALSE(window->isVisible());

    options.setWebMethod(0);
    HandlingState quiet;
    EXPECT_EQ(ShowSendDialog(options, quiet, true, true), nullptr);
    EXPECT_TRUE(quiet.painted) << "later steps do not wait for a window that never comes";
}

// ---- the hand-over to the GUI thread ----

namespace {

// The GUI thread of the test's QApplication, as the program's window system gives it.
class QtGuiThread : public hj::capture::WindowSystem {
public:
    // Installs itself as the process-wide window system for the test's scope and removes itself on
    // destruction.
    QtGuiThread() { hj::capture::installWindowSystem(this); }
    ~QtGuiThread() override { hj::capture::installWindowSystem(nullptr); }
    std::vector<hj::capture::TopLevelWindow> topLevelWindows() override { return {}; }
    bool setClipboardText(const std::string&) override { return false; }
    hj::capture::MessageBoxResult showMessageBox(const hj::capture::MessageBoxRequest&) override {
        return hj::capture::MessageBoxResult::NotShown;
    }
    // Posted work is queued on the application object, so it runs only when the GUI thread
    // processes events.
    bool isGuiThread() const override { return QThread::currentThread() == qApp->thread(); }
    bool postToGuiThread(std::function<void()> work) override {
        return QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
    }
};

// Runs `work` on a thread of its own while the GUI thread serves its events.
template <typename Work> void onOtherThread(Work work) {
    // The GUI thread spins `qWait` until the worker finishes. Without this, work posted to the GUI
    // thread would never run, and a worker waiting for it would not return.
    std::atomic<bool> done{false};
    std::thread thread([&] {
        work();
        done = true;
    });
    while (!done) {
        QTest::qWait(5);
    }
    thread.join();
}

} // namespace

// A worker thread calls `ShowDialogsOnGuiThread`. The short dialog must run once on the main
// thread, and its Send click must count as consent to send.
TEST(DialogHandOver, AnExceptionOnAnotherThreadIsShownOnTheGuiThread) {
    QtGuiThread gui;
    Fixture f;
    f.offerSending();
    f.state.dialogType = kDialogShort;
    std::thread::id shownOn;
    Runner runner([&](TrapDialog& dialog) {
        shownOn = std::this_thread::get_id();
        if (auto* shortDialog = qobject_cast<ShortExceptionDialog*>(&dialog)) {
            shortDialog->sendButton()->click();
        }
    });
    hj::capture::HandOverResult result = hj::capture::HandOverResult::NotTakenUp;
    onOtherThread([&] { result = ShowDialogsOnGuiThread(f.model, true); });
    EXPECT_EQ(result, hj::capture::HandOverResult::Done);
    EXPECT_EQ(runner.count, 1);
    EXPECT_EQ(shownOn, std::this_thread::get_id()) << "the dialog ran on the GUI thread";
    EXPECT_TRUE(ReportSendConsented(f.options, kDialogShort, f.state, f.details));
}

// The hand-over waits 200 ms while the main thread sleeps 600 ms without serving events, so it
// returns NotTakenUp. Afterwards `qWait` lets the queued work run late, yet no dialog appears, the
// dialog type stays short for the reporter, and no consent is recorded.
TEST(DialogHandOver, AHungGuiThreadIsLeftForTheReporterAndNothingIsSent) {
    QtGuiThread gui;
    Fixture f;
    f.offerSending();
    f.state.dialogType = kDialogShort;
    Runner runner([](TrapDialog& dialog) {
        if (auto* shortDialog = qobject_cast<ShortExceptionDialog*>(&dialog)) {
            shortDialog->sendButton()->click();
        }
    });
    hj::capture::HandOverResult result = hj::capture::HandOverResult::Done;
    std::thread handling(
        [&] { result = ShowDialogsOnGuiThread(f.model, true, std::chrono::milliseconds(200)); });
    // The GUI thread does not serve its events while the handling waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    handling.join();
    EXPECT_EQ(result, hj::capture::HandOverResult::NotTakenUp);
    QTest::qWait(50); // the GUI thread answers late: the withdrawn dialogs stay away
    EXPECT_EQ(runner.count, 0);
    EXPECT_EQ(f.state.dialogType, kDialogShort) << "the reporter shows it instead";
    EXPECT_FALSE(ReportSendConsented(f.options, kDialogShort, f.state, f.details));
}

// A send window opened from a worker thread is a SendDialog owned by the GUI thread, showing the
// text and position set from the worker. Closing it from a worker thread deletes it, and asking
// for no window gives null.
TEST(DialogHandOver, TheSendWindowOfADeliveryThreadLivesOnTheGuiThread) {
    QtGuiThread gui;
    Fixture f;
    f.offerSending();
    SendWindows windows;
    SendProgressView* view = nullptr;
    onOtherThread([&] {
        view = windows.openSendWindow(f.options, true);
        if (view != nullptr) {
            view->showText("Sending message...");
            view->showPosition(40);
        }
    });
    auto* dialog = dynamic_cast<SendDialog*>(view);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->thread(), qApp->thread());
    QTest::qWait(20);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->stepLabel()->text(), "Sending message...");
    EXPECT_EQ(dialog->bar()->value(), 40);
    QPointer<SendDialog> watch(dialog);
    onOtherThread([&] { windows.closeSendWindow(); });
    // The deletion happens on the GUI thread, so the pointer is polled while events are processed.
    QTRY_VERIFY(watch.isNull());
    EXPECT_EQ(windows.openSendWindow(f.options, false), nullptr) << "not wanted: no window";
}
