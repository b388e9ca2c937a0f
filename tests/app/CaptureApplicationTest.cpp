// The GUI thread while the capture layer handles an exception that the GUI thread raised:
// input is dropped, timers wait, painting and queued calls go on. The application object
// must be the program's own, so this binary has its own main().
#include "app/CaptureApplication.h"
#include "capture/CentralHandler.h"
#include "capture/Dispatcher.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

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

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    hj::app::CaptureApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
