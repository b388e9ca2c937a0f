// The GUI thread while the capture layer handles an exception that the GUI thread raised:
// input is dropped, timers wait, painting and queued calls go on; the exception dialog
// shown meanwhile takes its clicks and keys. The application object must be the program's
// own, so this binary has its own main().
#include "app/CaptureApplication.h"
#include "app/CaptureWindowSystem.h"
#include "capture/CentralHandler.h"
#include "capture/Dispatcher.h"
#include "capture/RaiseHooks.h"
#include "capture/WindowSystem.h"
#include "reports/ui/ExceptionDialog.h"
#include "reports/ui/ExceptionDialogs.h"
#include "reports/ui/HandlingFollowUp.h"
#include "reports/ui/ShortExceptionDialog.h"
#include "support/ScratchDir.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace hj::capture;
using namespace std::chrono_literals;

namespace {

class Probe : public QWidget {
public:
    int keys = 0;
    int presses = 0;
    int paints = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++keys; }
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Qt::white);
        ++paints;
    }
};

// Holds the handling open for a while, so that the GUI thread waits and pumps.
class SlowSink : public ReportSink {
public:
    bool writeReport(const ExceptionReport&) override {
        std::this_thread::sleep_for(400ms);
        ++count;
        return true;
    }
    std::atomic<int> count{0};
};

// Input as the window system delivers it: to the top-level window, through the
// application, which passes it on to the widget under the pointer or with the focus.
void clickInWindow(QWidget* target, QPoint at) {
    QWidget* top = target->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, target->mapTo(top, at));
}

// The middle of a label's link text, where a user clicks it.
QPoint linkCentre(const QLabel* label, const QString& linkText) {
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(label->font());
    document.setHtml(label->text());
    document.setTextWidth(label->contentsRect().width());
    document.size(); // lays the text out
    const QTextCursor found = document.find(linkText);
    if (found.isNull()) {
        ADD_FAILURE() << "no link " << linkText.toStdString() << " in " << label->text().toStdString();
        return label->rect().center();
    }
    const int middle = (found.selectionStart() + found.selectionEnd()) / 2;
    const QTextBlock block = document.findBlock(middle);
    const QTextLine line = block.layout()->lineForTextPosition(middle - block.position());
    const QRectF blockRect = document.documentLayout()->blockBoundingRect(block);
    const QPointF inLabel(line.cursorToX(middle - block.position()),
                          blockRect.top() + line.y() + line.height() / 2);
    return label->contentsRect().topLeft() + inLabel.toPoint();
}

// What the clerk does with each exception dialog that opens, by its kind.
enum class Act { ClickOk, PressEscape, ClickDetailsLink };
struct DialogScript {
    std::vector<std::pair<std::string, Act>> steps; // dialog object name, what is done to it
    std::vector<std::string> seen;
    bool gaveUp = false;
    Probe* elsewhere = nullptr; // a window of the program that must get nothing meanwhile
};

// Works every dialog through its window as a user would; a dialog that does not react
// within a generous bound is closed from here, so that the test ends either way.
int runDialog(hj::reports::ui::TrapDialog& dialog, DialogScript& script) {
    const std::size_t index = script.seen.size();
    script.seen.push_back(dialog.objectName().toStdString());
    const Act act = index < script.steps.size() ? script.steps[index].second : Act::ClickOk;
    auto* step = new QTimer(&dialog);
    step->setSingleShot(true);
    QObject::connect(step, &QTimer::timeout, &dialog, [&dialog, act, &script] {
        if (script.elsewhere != nullptr) {
            clickInWindow(script.elsewhere, QPoint(5, 5));
            QTest::keyClick(script.elsewhere->windowHandle(), Qt::Key_A);
        }
        switch (act) {
        case Act::ClickOk:
            if (auto* detailed = qobject_cast<hj::reports::ui::ExceptionDialog*>(&dialog)) {
                clickInWindow(detailed->okButton(), detailed->okButton()->rect().center());
            }
            break;
        case Act::PressEscape:
            QTest::keyClick(dialog.windowHandle(), Qt::Key_Escape);
            break;
        case Act::ClickDetailsLink:
            if (auto* shortDialog = qobject_cast<hj::reports::ui::ShortExceptionDialog*>(&dialog)) {
                clickInWindow(shortDialog->detailsLink(),
                              linkCentre(shortDialog->detailsLink(), QStringLiteral("click here.")));
            }
            break;
        }
    });
    step->start(300);
    auto* giveUp = new QTimer(&dialog);
    giveUp->setSingleShot(true);
    QObject::connect(giveUp, &QTimer::timeout, &dialog, [&dialog, &script] {
        script.gaveUp = true;
        dialog.reject();
    });
    giveUp->start(10000);
    return dialog.exec();
}

__attribute__((noinline)) void failInAnEventHandler() {
    throw std::runtime_error("thrown by an event handler");
}

} // namespace

TEST(CaptureApplication, WhileHandlingOnlyPaintingAndQueuedCallsRun) {
    TrapModuleOptions options;
    options.SetDefaults();
    options.setTerminateKind(0);
    SlowSink sink;
    setHandlerOptions(&options);
    setReportSink(&sink);
    setHandlerEndsProcess(false);
    setMainThread();
    ASSERT_TRUE(startExceptionThread());
    setCaptureActive(true);

    Probe probe;
    probe.resize(120, 80);
    probe.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&probe));
    QTest::qWait(50);
    const int paintsBefore = probe.paints;

    // Work that arrives while the GUI thread is in the handling.
    bool timerRan = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] { timerRan = true; });
    timer.start(0);
    bool queuedRan = false;
    QMetaObject::invokeMethod(
        qApp, [&] { queuedRan = true; }, Qt::QueuedConnection);
    QCoreApplication::postEvent(&probe, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
    QCoreApplication::postEvent(&probe,
                                new QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5),
                                                Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    probe.update();

    // A handled exception of the GUI thread: it waits for the handling and pumps.
    ExceptionInfo info;
    info.type = &typeid(std::runtime_error);
    info.handled = true;
    std::strcpy(info.className, "std::runtime_error");
    std::strcpy(info.message, "handled while the GUI waits");
    EXPECT_EQ(DispatchException(info), Outcome::Handled);
    EXPECT_EQ(sink.count.load(), 1);

    EXPECT_TRUE(queuedRan) << "the layer's posted work runs";
    EXPECT_GT(probe.paints, paintsBefore) << "painting goes on";
    EXPECT_FALSE(timerRan) << "timers wait";
    EXPECT_EQ(probe.keys, 0) << "input is dropped";
    EXPECT_EQ(probe.presses, 0) << "input is dropped";

    // The handling is over: the held timer runs; the dropped input never arrives.
    QTest::qWait(100);
    EXPECT_TRUE(timerRan);
    EXPECT_EQ(probe.keys, 0);
    EXPECT_EQ(probe.presses, 0);
    // And input is taken again.
    QCoreApplication::postEvent(&probe, new QKeyEvent(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b"));
    QTest::qWait(20);
    EXPECT_EQ(probe.keys, 1);

    setCaptureActive(false);
    stopExceptionThread();
    setReportSink(nullptr);
    setHandlerOptions(nullptr);
}

// An exception leaves an event handler and the program lives on: the dialog it shows
// takes the user's clicks and keys, delivered to its window as the window system delivers
// them, while every other window of the program still gets no input.
TEST(CaptureApplication, TheExceptionDialogTakesClicksAndKeysThroughItsWindow) {
    const struct {
        int dialogType;
        std::vector<std::pair<std::string, Act>> steps;
    } cases[] = {
        {hj::reports::kDialogDetailed, {{"ExceptionDialog", Act::ClickOk}}},
        {hj::reports::kDialogDetailed, {{"ExceptionDialog", Act::PressEscape}}},
        {hj::reports::kDialogShort,
         {{"ShortExceptionDialog", Act::ClickDetailsLink}, {"ExceptionDialog", Act::ClickOk}}},
    };
    hj::test::ScratchDir dir;
    hj::app::CaptureWindowSystem windows;
    installWindowSystem(&windows);
    setMainThread();
    ASSERT_TRUE(startExceptionThread());
    ASSERT_TRUE(installRaiseHooks(false));
    setCaptureActive(true);
    setHandlerEndsProcess(false);
    Probe elsewhere;
    elsewhere.resize(120, 80);
    elsewhere.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&elsewhere));

    for (const auto& c : cases) {
        TrapModuleOptions options;
        options.SetDefaults();
        options.setTerminateKind(0);
        options.setDialogType(static_cast<std::uint8_t>(c.dialogType));
        SlowSink sink;
        setHandlerOptions(&options);
        setReportSink(&sink);
        hj::reports::ui::HandlingFollowUp::Settings settings;
        settings.dialogSettingsPath = dir.file("FaultTrap.ini");
        hj::reports::ui::HandlingFollowUp followUp(settings, options, nullptr);
        setReportFollowUp(&followUp);
        DialogScript script;
        script.steps = c.steps;
        script.elsewhere = &elsewhere;
        const auto previous = hj::reports::ui::setDialogRunner(
            [&script](hj::reports::ui::TrapDialog& dialog) { return runDialog(dialog, script); });

        bool delivered = false;
        QTimer::singleShot(0, [&delivered] {
            delivered = true;
            failInAnEventHandler();
        });
        // The whole handling, dialogs included, runs inside the handler that threw.
        for (int waited = 0; waited < 60000 && !delivered; waited += 20) {
            QTest::qWait(20);
        }
        QTest::qWait(50);
        hj::reports::ui::setDialogRunner(previous);
        setReportFollowUp(nullptr);

        std::vector<std::string> expected;
        for (const auto& step : c.steps) {
            expected.push_back(step.first);
        }
        EXPECT_EQ(script.seen, expected) << "dialog type " << c.dialogType;
        EXPECT_FALSE(script.gaveUp) << "a dialog ignored what was done to it (dialog type " << c.dialogType
                                    << ", " << (script.seen.empty() ? "" : script.seen.back()) << ")";
        EXPECT_EQ(sink.count.load(), 1);
        EXPECT_EQ(elsewhere.presses, 0) << "the rest of the program gets no input meanwhile";
        EXPECT_EQ(elsewhere.keys, 0) << "the rest of the program gets no input meanwhile";
    }

    uninstallRaiseHooks();
    setCaptureActive(false);
    stopExceptionThread();
    setReportSink(nullptr);
    setHandlerOptions(nullptr);
    installWindowSystem(nullptr);
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    hj::app::CaptureApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
