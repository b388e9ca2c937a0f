/*
 * Exercises CaptureWindowSystem from a thread other than the GUI thread, as the capture layer's
 * handling thread calls it. Message boxes asked for there are shown on the GUI thread and their
 * answer returns to the asking thread. If the GUI thread serves no events, the caller gets
 * NotShown once the pickup timeout passes, and the request is dropped. Window lists, the main
 * window, the windows' rectangle, the clipboard and the focused field's facts are also read from
 * that thread. The fromHandlerThread helper keeps the GUI thread pumping events while the worker
 * runs, which is what lets it serve those requests.
 */
#include "app/CaptureWindowSystem.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace cap = hj::capture;
using hj::app::CaptureWindowSystem;

namespace {

// Runs `work` on a thread of its own, as the capture layer's handling thread does, while
// this (GUI) thread keeps serving events until it is done.
template <class F> void fromHandlerThread(F&& work) {
    std::atomic<bool> done{false};
    std::thread handler([&] {
        work();
        done = true;
    });
    // Each pass handles events for at most 10 ms and then rechecks done. Without this loop the GUI
    // thread would never serve the worker's requests, which is the hung case tested below.
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    handler.join();
}

// Records where the box was shown instead of showing it.
class RecordingWindowSystem : public CaptureWindowSystem {
public:
    // Replaces only the step that opens the box, so the handover to the GUI thread still runs and
    // onGuiThread records where it ended up. The fixed Yes shows whether the answer reaches the
    // caller.
    cap::MessageBoxResult execMessageBox(const cap::MessageBoxRequest& request) override {
        ++shown;
        onGuiThread = QThread::currentThread() == qApp->thread();
        caption = request.caption;
        return cap::MessageBoxResult::Yes;
    }
    int shown = 0;
    bool onGuiThread = false;
    std::string caption;
};

} // namespace

TEST(CaptureWindowSystem, BoxAskedFromAHandlerThreadIsShownOnTheGuiThread) {
    RecordingWindowSystem ws;
    cap::installWindowSystem(&ws);
    cap::MessageBoxResult result = cap::MessageBoxResult::NotShown;
    // Starts true so the check below also fails if the work never ran.
    bool handlerWasGui = true;
    fromHandlerThread([&] {
        handlerWasGui = QThread::currentThread() == qApp->thread();
        cap::MessageBoxRequest box;
        box.caption = "Probably internal bug";
        box.buttons = cap::MessageBoxButtons::YesNo;
        result = cap::showMessageBox(box);
    });
    cap::installWindowSystem(nullptr);
    EXPECT_FALSE(handlerWasGui);
    EXPECT_EQ(ws.shown, 1);
    EXPECT_TRUE(ws.onGuiThread);
    EXPECT_EQ(ws.caption, "Probably internal bug");
    EXPECT_EQ(result, cap::MessageBoxResult::Yes);
}

TEST(CaptureWindowSystem, RealMessageBoxAnswersTheHandlerThread) {
    CaptureWindowSystem ws;
    QString seenText;
    bool boxOnGui = false;
    QTimer clicker;
    // Polls every 20 ms for the modal box, because its exec() blocks the GUI thread in a nested
    // loop where only timers like this one still fire. Clicking No, rather than accepting, shows
    // the box's own answer is returned.
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        seenText = box->text();
        boxOnGui = box->thread() == qApp->thread();
        box->button(QMessageBox::No)->click();
    });
    clicker.start(20);
    // NotShown at the start, so Yes or No can only come from the box.
    cap::MessageBoxResult result = cap::MessageBoxResult::NotShown;
    fromHandlerThread([&] {
        cap::MessageBoxRequest box;
        box.caption = "Error.";
        box.text = "发送失败";
        box.icon = cap::MessageBoxIcon::Stop;
        box.buttons = cap::MessageBoxButtons::YesNo;
        result = ws.showMessageBox(box);
    });
    EXPECT_EQ(result, cap::MessageBoxResult::No);
    EXPECT_EQ(seenText, QStringLiteral("发送失败"));
    EXPECT_TRUE(boxOnGui);
}

TEST(CaptureWindowSystem, HungGuiThreadGivesNoAnswerInsteadOfHanging) {
    RecordingWindowSystem ws;
    // 100 ms instead of the default keeps the test short.
    ws.setPickupTimeout(std::chrono::milliseconds(100));
    // Starts at Yes so that NotShown can only come from the timeout.
    cap::MessageBoxResult result = cap::MessageBoxResult::Yes;
    // This thread serves no events while the handler asks: as if the GUI were hung.
    std::thread handler([&] { result = ws.showMessageBox(cap::MessageBoxRequest{}); });
    // Joined without pumping events, so the GUI thread never picks the request up.
    handler.join();
    EXPECT_EQ(result, cap::MessageBoxResult::NotShown);
    // The abandoned request is not shown later either.
    QCoreApplication::processEvents();
    EXPECT_EQ(ws.shown, 0);
}

TEST(CaptureWindowSystem, WindowsAndClipboardFromAHandlerThread) {
    CaptureWindowSystem ws;
    cap::installWindowSystem(&ws);
    QWidget main;
    main.setGeometry(40, 50, 320, 200);
    main.show();
    // A Qt::Tool child of main, which must be listed as a tool window owned by main.
    QWidget tool(&main, Qt::Tool);
    tool.setGeometry(60, 70, 100, 80);
    tool.show();
    // Lets the windows show before the worker reads them.
    QCoreApplication::processEvents();

    std::vector<cap::TopLevelWindow> windows;
    cap::WindowId mainId = 0;
    cap::WindowRect box;
    fromHandlerThread([&] {
        windows = ws.topLevelWindows();
        mainId = cap::FindProcessMainWindow(::getpid());
        box = cap::GetApplicationWindowsRect();
        cap::CopyTextToClipboard("报告 report");
    });
    cap::installWindowSystem(nullptr);

    // Window ids are the widgets' addresses.
    EXPECT_EQ(mainId, reinterpret_cast<cap::WindowId>(&main));
    const auto toolEntry = std::find_if(windows.begin(), windows.end(), [&](const cap::TopLevelWindow& w) {
        return w.id == reinterpret_cast<cap::WindowId>(&tool);
    });
    ASSERT_NE(toolEntry, windows.end());
    EXPECT_TRUE(toolEntry->toolWindow);
    EXPECT_EQ(toolEntry->owner, reinterpret_cast<cap::WindowId>(&main));
    EXPECT_LE(box.left, main.frameGeometry().left());
    EXPECT_GE(box.right, main.frameGeometry().right());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("报告 report"));
}

TEST(CaptureWindowSystem, TellsTheReportTheFocusedFieldAndMasksPasswords) {
    CaptureWindowSystem ws;
    QWidget form;
    form.setWindowTitle(QStringLiteral("衡笺通用票据打印软件"));
    auto* grid = new QGridLayout(&form);
    auto* payee = new QLineEdit(QStringLiteral("上海衡笺有限公司"), &form);
    payee->setObjectName("EdtChkSkr");
    auto* password = new QLineEdit(QStringLiteral("739201"), &form);
    password->setObjectName("EdtChkPass");
    auto* passwordCaption = new QLabel(QStringLiteral("支付密码"), &form);
    passwordCaption->setBuddy(password);
    grid->addWidget(new QLabel(QStringLiteral("收款人"), &form), 0, 0);
    grid->addWidget(payee, 0, 1);
    grid->addWidget(passwordCaption, 1, 0);
    grid->addWidget(password, 1, 1);
    form.show();
    // Makes form active, so that focusWidget() reports the edit given focus.
    QApplication::setActiveWindow(&form);

    struct Case {
        QLineEdit* edit;
        const char* caption;
        const char* shown;
    };
    // payee has a label to its left but no buddy; password has a buddy label. The six-digit
    // password is reported as eight stars, so the mask does not give away its length.
    for (const Case& c :
         {Case{payee, "收款人", "上海衡笺有限公司"}, Case{password, "支付密码", "********"}}) {
        c.edit->setFocus();
        // Applies the focus change before the assert and the worker's read.
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), c.edit);
        hj::reports::ActiveControlFacts facts;
        fromHandlerThread([&] { facts = ws.activeControls(); });
        EXPECT_EQ(facts.formText, "衡笺通用票据打印软件");
        EXPECT_EQ(facts.controlClass, "QLineEdit");
        EXPECT_EQ(facts.caption, c.caption) << "the buddy label, else the label left of the field";
        EXPECT_EQ(hj::reports::controlTextForReport(facts), c.shown);
    }
    // An edit that hides its input is masked whatever it is called.
    payee->setEchoMode(QLineEdit::Password);
    payee->setFocus();
    QCoreApplication::processEvents();
    hj::reports::ActiveControlFacts facts;
    fromHandlerThread([&] { facts = ws.activeControls(); });
    EXPECT_TRUE(facts.passwordEcho);
    EXPECT_EQ(hj::reports::controlTextForReport(facts), "********");
}
