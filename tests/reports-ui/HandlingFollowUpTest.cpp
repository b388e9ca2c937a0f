// The central handler's report going on to the dialogs on the GUI thread and to delivery,
// the reporter program for a GUI thread that does not answer, and the too-many-errors rule.
#include "reports/ui/HandlingFollowUp.h"
#include "../reports-net/SmtpSink.h"
#include "capture/CentralHandler.h"
#include "capture/Events.h"
#include "capture/LastError.h"
#include "capture/ProgramData.h"
#include "capture/TrapCore.h"
#include "capture/TrapSupport.h"
#include "capture/Watchdog.h"
#include "capture/WindowSystem.h"
#include "files/AtomicSave.h"
#include "reports/FullReportSink.h"
#include "reports/ProgramDialogEvents.h"
#include "reports/ReportFiles.h"
#include "reports/delivery/ReportDelivery.h"
#include "reports/ui/ExceptionDialog.h"
#include "reports/ui/ExceptionDialogs.h"
#include "reports/ui/ShortExceptionDialog.h"
#include "reports/ui/TrapDialog.h"
#include "support/ScratchDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace hj;
using namespace hj::reports;
using namespace hj::reports::ui;
using namespace std::chrono_literals;

capture::FrozenReport& handedOver() {
    static capture::FrozenReport report;
    return report;
}

// The GUI thread of the test's QApplication, as the program's window system gives it.
class QtGuiThread : public capture::WindowSystem {
public:
    QtGuiThread() { capture::installWindowSystem(this); }
    ~QtGuiThread() override { capture::installWindowSystem(nullptr); }
    std::vector<capture::TopLevelWindow> topLevelWindows() override { return {}; }
    bool setClipboardText(const std::string&) override { return false; }
    capture::MessageBoxResult showMessageBox(const capture::MessageBoxRequest&) override {
        return capture::MessageBoxResult::NotShown;
    }
    bool isGuiThread() const override { return QThread::currentThread() == qApp->thread(); }
    bool postToGuiThread(std::function<void()> work) override {
        return QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
    }
};

// Answers every dialog the handling shows with `answer` once it is painted; a dialog left
// open is closed with Escape. The runner in force before comes back at the end.
class Answering {
public:
    explicit Answering(std::function<void(TrapDialog&)> answer) : m_answer(std::move(answer)) {
        m_old = setDialogRunner([this](TrapDialog& dialog) {
            ++count;
            shownOn = std::this_thread::get_id();
            dialog.show();
            for (int i = 0; i < 200 && !dialog.painted(); ++i) {
                QTest::qWait(10);
            }
            m_answer(dialog);
            if (dialog.isVisible()) {
                dialog.reject(); // Escape
            }
            return dialog.result();
        });
    }
    ~Answering() { setDialogRunner(std::move(m_old)); }
    std::atomic<int> count{0};
    std::thread::id shownOn;

private:
    std::function<void(TrapDialog&)> m_answer;
    DialogRunner m_old;
};

// "Send Error Report" on the short dialog.
class SendAnswer : public Answering {
public:
    SendAnswer()
        : Answering([](TrapDialog& dialog) {
              if (auto* shortDialog = qobject_cast<ShortExceptionDialog*>(&dialog)) {
                  shortDialog->sendButton()->click();
              }
          }) {}
};

// A handling as the exception thread runs it, with the program's options, the full report
// in a log of its own and the follow-up installed.
class HandlingFollowUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        capture::loadProgramOptions(options);
        options.BeginUpdate();
        options.setDialogType(kDialogShort);
        options.setDialogOptions(options.DialogOptions() | dialogflag::OfferSend);
        options.setEMailMethod(0);
        options.setWebMethod(0);
        options.setSendOptions(0);      // no send window, no result box, in the handling's thread
        options.setBehaviourOptions(0); // nothing to the clipboard, no kept zips
        options.setLogOptions(0);       // no module and process lists: a quick report
        options.setTerminateKind(0);
        options.EndUpdate();
        sink = std::make_unique<FullReportSink>(dir.file("Brevanta.elf"));
        capture::setHandlerOptions(&options);
        capture::setReportSink(sink.get());
        capture::setHandlerEndsProcess(false);
    }
    void TearDown() override {
        capture::setReportFollowUp(nullptr);
        capture::setReportSink(nullptr);
        capture::setHandlerOptions(nullptr);
        capture::setHandlerEndsProcess(true);
    }
    std::unique_ptr<HandlingFollowUp> makeFollowUp(std::chrono::milliseconds pickup = 5s) {
        DeliverySettings delivery;
        delivery.smtpTimeoutMs = 5000;
        delivery.mx.publicFallback = false;
        HandlingFollowUp::Settings settings;
        settings.reporterProgram = HJ_REPORTER;
        settings.pickup = pickup;
        settings.dialogSettingsPath = dir.file("FaultTrap.ini");
        auto followUp =
            std::make_unique<HandlingFollowUp>(settings, options, MakeInProcessDelivery(delivery));
        followUp->setReporterStarter([this](const std::vector<std::string>& argv) {
            started = argv;
            return pid_t(4711);
        });
        capture::setReportFollowUp(followUp.get());
        return followUp;
    }
    // An exception the program will not catch, raised on the calling thread.
    static capture::ExceptionInfo exceptionHere(const char* message) {
        capture::ExceptionInfo info;
        info.source = capture::ExceptionSource::Raise;
        info.type = &typeid(std::runtime_error);
        std::snprintf(info.className, sizeof info.className, "%s", "std::runtime_error");
        std::snprintf(info.message, sizeof info.message, "%s", message);
        info.threadId = capture::currentThreadId();
        info.address = reinterpret_cast<std::uintptr_t>(&exceptionHere);
        return info;
    }
    // Raises and handles on a worker thread while the GUI thread serves its events (or not).
    capture::CentralHandlerResult handleOnWorker(const char* message, bool guiServes) {
        capture::CentralHandlerResult result;
        std::atomic<bool> done{false};
        std::thread worker([&] {
            const capture::ExceptionInfo info = exceptionHere(message);
            result = capture::RunCentralHandler(info);
            done = true;
        });
        while (!done) {
            if (guiServes) {
                QTest::qWait(5);
            } else {
                std::this_thread::sleep_for(5ms); // a hung GUI thread
            }
        }
        worker.join();
        return result;
    }

    test::ScratchDir dir;
    capture::TrapModuleOptions options{capture::GetApplicationExeName()};
    std::unique_ptr<FullReportSink> sink;
    std::vector<std::string> started;
};

TEST_F(HandlingFollowUpTest, AWorkersExceptionAsksOnTheGuiThreadAndTheAgreedReportIsMailed) {
    QtGuiThread gui;
    test::SmtpSink smtp(dir.path() / "mail");
    std::string why;
    ASSERT_TRUE(smtp.start({}, why)) << why;
    options.setEMailMethod(2);
    options.setSMTPHost("127.0.0.1");
    options.setMailPort(smtp.port());
    options.setSenderEMail("robot@example.test");
    options.setMailRecipients("dev@example.test");
    options.setMailSubject("错误报告");
    SendAnswer answer;
    auto followUp = makeFollowUp();

    const capture::CentralHandlerResult result = handleOnWorker("支票金额超出范围", true);
    EXPECT_TRUE(result.reported);
    EXPECT_EQ(result.terminate, 0);
    EXPECT_EQ(answer.count, 1);
    EXPECT_EQ(answer.shownOn, std::this_thread::get_id()) << "the dialog ran on the GUI thread";
    EXPECT_EQ(followUp->lastHandOver(), capture::HandOverResult::Done);
    EXPECT_TRUE(started.empty()) << "no reporter program while the GUI thread answers";

    // %_BugReport% holds the full report that was logged, and that report is what arrived.
    const std::string logged = sink->lastStored().report.text;
    ASSERT_NE(logged.find("支票金额超出范围"), std::string::npos);
    EXPECT_EQ(capture::messageVariables().get("_BugReport"), logged);
    ASSERT_TRUE(smtp.arrived(1));
    const fs::path zip = smtp.mailDir(1) / "att-0-BugReport.zip";
    ASSERT_TRUE(fs::exists(zip));
    const fs::path out = dir.path() / "unpacked";
    fs::create_directories(out);
    ASSERT_EQ(test::runProgram({"unzip", "-q", "-o", zip.string(), "-d", out.string()}), 0);
    // The report text file goes under the log's bare name.
    const fs::path reportText = out / fs::path(options.GetLogFileName()).filename();
    EXPECT_NE(test::readFile(reportText.string()).find("支票金额超出范围"), std::string::npos) << reportText;
}

TEST_F(HandlingFollowUpTest, WithoutTheUsersConsentNothingIsSent) {
    QtGuiThread gui;
    options.setEMailMethod(2);
    options.setSMTPHost("127.0.0.1");
    options.setMailPort(1); // nothing listens: a delivery would fail and be recorded
    options.setMailRecipients("dev@example.test");
    Answering escape([](TrapDialog&) {});
    auto followUp = makeFollowUp();
    capture::ClearLastFaultTrapError();
    handleOnWorker("用户取消", true);
    EXPECT_GE(escape.count, 1);
    EXPECT_TRUE(followUp->waitIdle(1s));
    EXPECT_EQ(capture::lastFaultTrapError().code, capture::FaultTrapErrorCode::eeNone)
        << "no delivery was tried";
}

// With sending offered, the handling starts with it requested: the short dialog's second
// button reads "Don't Send", and pressing it sends nothing.
TEST_F(HandlingFollowUpTest, WithSendingOfferedTheShortDialogsSecondButtonReadsDontSend) {
    QtGuiThread gui;
    options.setEMailMethod(2);
    options.setSMTPHost("127.0.0.1");
    options.setMailPort(1); // nothing listens: a delivery would fail and be recorded
    options.setMailRecipients("dev@example.test");
    std::string second;
    Answering dontSend([&](TrapDialog& dialog) {
        if (auto* shortDialog = qobject_cast<ShortExceptionDialog*>(&dialog)) {
            second = shortDialog->dontSendButton()->text().toStdString();
            shortDialog->dontSendButton()->click();
        }
    });
    auto followUp = makeFollowUp();
    capture::ClearLastFaultTrapError();
    handleOnWorker("对账单打印失败", true);
    EXPECT_EQ(dontSend.count, 1);
    EXPECT_EQ(second, "&Don't Send");
    EXPECT_TRUE(followUp->waitIdle(1s));
    EXPECT_EQ(capture::lastFaultTrapError().code, capture::FaultTrapErrorCode::eeNone) << "nothing was sent";
}

// Run a second time by ctest as a copy started as the third quick restart in a row
// (HJ_RESTART_COUNT=3, the ".restarted" run): a restart would only end the program then,
// so the short dialog's box offers that end, and ticked it ends the program without a
// restart.
TEST_F(HandlingFollowUpTest, AsOneOfTooManyQuickRestartsTheBoxOffersTheEndNotARestart) {
    const char* count = std::getenv("HJ_RESTART_COUNT");
    if (count == nullptr || std::string(count) != "3") {
        GTEST_SKIP() << "for a copy started as the third quick restart in a row (the .restarted run)";
    }
    QtGuiThread gui;
    options.setTerminateAction(2);
    options.setTerminateOfferCount(0);
    std::string box;
    Answering tick([&](TrapDialog& dialog) {
        if (auto* shortDialog = qobject_cast<ShortExceptionDialog*>(&dialog)) {
            box = shortDialog->restartBox()->isVisibleTo(shortDialog)
                      ? shortDialog->restartBox()->text().toStdString()
                      : "(not shown)";
            shortDialog->restartBox()->setChecked(true);
            shortDialog->dontSendButton()->click();
        }
    });
    auto followUp = makeFollowUp();
    const capture::CentralHandlerResult result = handleOnWorker("启动时出错", true);
    EXPECT_EQ(box, "Terminate application.");
    EXPECT_EQ(result.terminate, 1) << "the end it offered, no restart";
}

// The help button raises the program's custom-button event for this exception; a handler
// that asks for it closes the dialog.
TEST_F(HandlingFollowUpTest, TheHelpButtonRaisesTheProgramsEventForThisException) {
    QtGuiThread gui;
    options.setDialogOptions(options.DialogOptions() | dialogflag::ShowHelp);
    std::string seenMessage;
    capture::TrapEventHandlers handlers;
    handlers[static_cast<std::size_t>(capture::TrapEvent::CustomButtonClick)] =
        [&](const capture::ExceptionInfo& record, capture::TrapEventArgs& args) {
            seenMessage = record.message;
            args.flag = true;
        };
    const int id = capture::registerEventHandlers(std::move(handlers));
    bool closedByHelp = false;
    Answering help([&](TrapDialog& dialog) {
        if (auto* shortDialog = qobject_cast<ShortExceptionDialog*>(&dialog)) {
            shortDialog->helpButton()->click();
            closedByHelp = !dialog.isVisible();
        }
    });
    auto followUp = makeFollowUp();
    handleOnWorker("打印机没有响应", true);
    capture::unregisterEventHandlers(id);
    EXPECT_EQ(seenMessage, "打印机没有响应");
    EXPECT_TRUE(closedByHelp);
}

// Ending at the clerk's request asks the program first: a handler that vetoes it once
// brings the dialog back, and the second request ends the program.
TEST_F(HandlingFollowUpTest, TheProgramMayVetoEndingAtTheClerksRequest) {
    QtGuiThread gui;
    options.setDialogType(kDialogDetailed);
    options.setTerminateAction(1);
    options.setTerminateOfferCount(0);
    std::vector<int> actions;
    int vetoes = 0;
    capture::TrapEventHandlers handlers;
    handlers[static_cast<std::size_t>(capture::TrapEvent::ActionNotify)] = [&](const capture::ExceptionInfo&,
                                                                               capture::TrapEventArgs& args) {
        actions.push_back(args.action);
        if (args.action == kEndingAtUsersRequestAction && vetoes++ == 0) {
            args.flag = false;
        }
    };
    const int id = capture::registerEventHandlers(std::move(handlers));
    Answering terminate([](TrapDialog& dialog) {
        if (auto* detailed = qobject_cast<ExceptionDialog*>(&dialog)) {
            detailed->terminateButton()->click();
        }
    });
    auto followUp = makeFollowUp();
    const capture::CentralHandlerResult result = handleOnWorker("凭证打印中断", true);
    capture::unregisterEventHandlers(id);
    EXPECT_EQ(terminate.count, 2);
    EXPECT_EQ(vetoes, 2);
    EXPECT_EQ(result.terminate, 1);
}

// The screenshot of the program's own window goes with the mailed report only when the
// user leaves its box ticked in the detailed dialog.
TEST_F(HandlingFollowUpTest, TheScreenshotIsMailedOnlyWithItsBoxTicked) {
    QtGuiThread gui;
    test::SmtpSink smtp(dir.path() / "mail");
    std::string why;
    ASSERT_TRUE(smtp.start({}, why)) << why;
    options.setDialogType(kDialogDetailed);
    options.setDialogOptions(options.DialogOptions() | dialogflag::OfferScreenshot);
    options.setSendOptions(sendflag::AttachScreenshot);
    options.setEMailMethod(2);
    options.setSMTPHost("127.0.0.1");
    options.setMailPort(smtp.port());
    options.setSenderEMail("robot@example.test");
    options.setMailRecipients("dev@example.test");
    QWidget window;
    window.setWindowTitle("衡笺通用票据打印软件");
    window.resize(240, 160);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    struct Case {
        bool ticked;
        bool screenshotSent;
    };
    const Case cases[] = {{true, true}, {false, false}};
    int mail = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticked ? "ticked" : "unticked");
        bool startedUnticked = false;
        Answering ok([&](TrapDialog& dialog) {
            if (auto* detailed = qobject_cast<ExceptionDialog*>(&dialog)) {
                startedUnticked = !detailed->screenshotBox()->isChecked();
                detailed->sendBox()->setChecked(true);
                detailed->screenshotBox()->setChecked(c.ticked);
                detailed->okButton()->click();
            }
        });
        auto followUp = makeFollowUp();
        handleOnWorker("票据打印出错", true);
        EXPECT_TRUE(startedUnticked) << "the screenshot box starts unticked";

        ASSERT_TRUE(smtp.arrived(++mail));
        const fs::path zip = smtp.mailDir(mail) / "att-0-BugReport.zip";
        ASSERT_TRUE(fs::exists(zip));
        const fs::path out = dir.path() / ("unpacked-" + std::to_string(mail));
        fs::create_directories(out);
        ASSERT_EQ(test::runProgram({"unzip", "-q", "-o", zip.string(), "-d", out.string()}), 0);
        const fs::path shot = out / "Screenshot.png";
        ASSERT_EQ(fs::exists(shot), c.screenshotSent);
        if (c.screenshotSent) {
            const QImage picture(QString::fromStdString(shot.string()));
            EXPECT_EQ(picture.format(), QImage::Format_Indexed8) << "a palette PNG";
            EXPECT_EQ(picture.size(), window.size()) << "only the program's own window";
        }
    }
}

TEST_F(HandlingFollowUpTest, AHungGuiThreadHandsTheStoredReportToTheReporterProgram) {
    QtGuiThread gui;
    SendAnswer answer;
    auto followUp = makeFollowUp(200ms);

    handleOnWorker("打印时程序无响应", false);
    QTest::qWait(50); // the GUI thread answers late: the withdrawn dialogs stay away
    EXPECT_EQ(answer.count, 0);
    EXPECT_EQ(followUp->lastHandOver(), capture::HandOverResult::NotTakenUp);
    ASSERT_EQ(started.size(), 5u);
    EXPECT_EQ(started[0], HJ_REPORTER);
    EXPECT_EQ(started[1], "--frozen");
    EXPECT_EQ(started[2], std::to_string(::getpid()));
    EXPECT_EQ(started[3], "--report");
    const std::string reportFile = started[4];

    // The raw report: this process, the exception, the full report as logged.
    std::string bytes;
    ASSERT_TRUE(files::readWholeFile(reportFile, bytes));
    capture::FrozenReport frozen;
    ASSERT_TRUE(capture::parseFrozenReport(bytes, frozen));
    EXPECT_EQ(frozen.processId, ::getpid());
    EXPECT_EQ(frozen.message, "打印时程序无响应");
    EXPECT_EQ(frozen.reportText, sink->lastStored().report.text);

    // The reporter program reads it and draws the same dialogs (to files: no display
    // needed), and removes the file.
    const fs::path shots = dir.path() / "shots";
    fs::create_directories(shots);
    EXPECT_EQ(test::runProgram({HJ_REPORTER, "--frozen", std::to_string(::getpid()), "--report", reportFile,
                                "--shot", shots.string()}),
              0);
    EXPECT_FALSE(fs::exists(reportFile));
    EXPECT_TRUE(fs::exists(shots / "frozen-reporter-short.png"));
    EXPECT_TRUE(fs::exists(shots / "frozen-reporter-callstack.png"));
}

TEST_F(HandlingFollowUpTest, EveryHandledExceptionCountsForTheTooManyErrorsRule) {
    options.setDialogType(kDialogNone);
    options.setTerminateKind(2);
    options.setTerminateErrorCount(3);
    options.setTerminateMinutes(1);
    auto followUp = makeFollowUp();
    std::vector<int> ends;
    for (int i = 0; i < 3; ++i) {
        const capture::ExceptionInfo info = exceptionHere("第几次错误");
        ends.push_back(capture::RunCentralHandler(info).terminate);
    }
    EXPECT_EQ(ends, (std::vector<int>{0, 0, 2})) << "the third error within a minute restarts";
    EXPECT_TRUE(followUp->rule().triggered());
}

} // namespace

namespace {

TEST(ReporterDelivery, TheAgreedReportGoesToTheReporterProgramWhichTheEndWaitsFor) {
    ReporterDelivery delivery(HJ_REPORTER, 20s);
    std::vector<std::string> started;
    pid_t child = -1;
    delivery.setStarter([&](const std::vector<std::string>& argv) {
        started = argv;
        std::string bytes;
        files::readWholeFile(argv.back(), bytes);
        capture::parseFrozenReport(bytes, handedOver());
        child = StartReporter(argv);
        return child;
    });
    capture::TrapModuleOptions options;
    ReportDetails details;
    details.exceptionMessage = "打印失败";
    details.sentText = "FaultTrap 6.0.24\r\n\r\nUser:\r\n------\r\n  3.3 Email: clerk@example.cn\r\n";
    const HandlingState state;

    // The program restarts after the delivery: the reporter program has ended by then.
    EXPECT_EQ(delivery.deliver(options, details, state, 0, false, {true, true}), 2);
    ASSERT_EQ(started.size(), 4u);
    EXPECT_EQ(started[0], HJ_REPORTER);
    EXPECT_EQ(started[1], "--send");
    EXPECT_EQ(started[2], "--report");
    EXPECT_EQ(handedOver().reportText, details.sentText) << "the text as the clerk left it";
    EXPECT_EQ(handedOver().processId, ::getpid());
    EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), -1) << "already waited for";
    EXPECT_FALSE(fs::exists(started[3])) << "the reporter program read and removed it";
}

// The screenshot the clerk left ticked goes to the reporter program as a file of its own,
// which the reporter removes once read; this program's copy is gone at once.
TEST(ReporterDelivery, TheTickedScreenshotGoesAlongAsAFileOfItsOwn) {
    ReporterDelivery delivery(HJ_REPORTER, 20s);
    std::vector<std::string> started;
    std::string handedPng;
    pid_t child = -1;
    delivery.setStarter([&](const std::vector<std::string>& argv) {
        started = argv;
        files::readWholeFile(argv.back(), handedPng);
        child = StartReporter(argv);
        return child;
    });
    capture::TrapModuleOptions options;
    ReportDetails details;
    details.exceptionMessage = "打印失败";
    details.sentText = "FaultTrap 6.0.24\r\n";
    HandlingState state;
    state.screenshotRequested = true;
    const std::string saved = screenshotFileName(options);
    ASSERT_FALSE(saved.empty());
    const std::string png = "\x89PNG\r\n\x1a\nnot really a picture";
    fs::create_directories(fs::path(saved).parent_path());
    ASSERT_TRUE(files::saveFileAtomically(saved, png));

    EXPECT_EQ(delivery.deliver(options, details, state, 0, false, {true, false}), 1);
    ASSERT_EQ(started.size(), 6u);
    EXPECT_EQ(started[4], "--screenshot");
    EXPECT_EQ(handedPng, png);
    EXPECT_FALSE(fs::exists(saved));
    EXPECT_FALSE(fs::exists(started[5])) << "the reporter program read and removed it";
    EXPECT_FALSE(fs::exists(started[3]));

    // Unticked: no screenshot goes along.
    state.screenshotRequested = false;
    EXPECT_EQ(delivery.deliver(options, details, state, 0, false, {true, false}), 1);
    EXPECT_EQ(started.size(), 4u);
}

} // namespace
