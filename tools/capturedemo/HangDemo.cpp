#include "HangDemo.h"

#include "app/CaptureHeartbeat.h"
#include "capture/CentralHandler.h"
#include "capture/Watchdog.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace hj::capturedemo {

// The GUI thread is stuck here, as in a print job that waits for a printer.
__attribute__((noinline)) void blockGuiThread(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    asm volatile(""); // keeps the call from being a tail call
}

// capturedemo hang --timeout-ms N --block-ms M --log DIR [--reporter PROGRAM]: a window
// whose GUI thread blocks once for M ms, watched with a time-out of N ms; the program
// ends a second after the block. With --reporter, that program shows the dialog.
int runHangDemo(int argc, char** argv) {
    int timeoutMs = 0;
    int blockMs = 0;
    std::string reporter;
    for (int i = 0; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--timeout-ms") == 0) {
            timeoutMs = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--block-ms") == 0) {
            blockMs = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--reporter") == 0) {
            reporter = argv[++i];
        } else if (std::strcmp(argv[i], "--log") == 0) {
            ++i; // taken before main
        }
    }
    if (timeoutMs <= 0 || blockMs < 0) {
        std::fprintf(stderr,
                     "usage: capturedemo hang --timeout-ms N --block-ms M --log DIR [--reporter PROGRAM]\n");
        return 2;
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv - 2);
    hj::app::CaptureHeartbeatInstalled heartbeat;
    auto& watchdog = hj::capture::Watchdog::instance();
    watchdog.setReporterProgram(reporter);
    watchdog.start(std::chrono::milliseconds(timeoutMs));

    QLabel window(QStringLiteral("衡笺通用票据打印软件 - 正在打印……"));
    window.resize(360, 80);
    window.show();
    QTimer::singleShot(500, [blockMs] { blockGuiThread(blockMs); });
    QTimer::singleShot(500 + blockMs + 1000, &app, &QCoreApplication::quit);
    const int code = app.exec();
    watchdog.stop();
    std::printf("hangs reported: %llu\n", static_cast<unsigned long long>(watchdog.reports()));
    return code;
}

} // namespace hj::capturedemo
