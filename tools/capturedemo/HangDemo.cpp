#include "HangDemo.h"

#include "app/CaptureHeartbeat.h"
#include "capture/CentralHandler.h"
#include "capture/Restart.h"
#include "capture/Watchdog.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>

namespace hj::capturedemo {

// The GUI thread is stuck here, as in a print job that waits for a printer.
__attribute__((noinline)) void blockGuiThread(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    asm volatile(""); // keeps the call from being a tail call
}

namespace {

// A zombie has ended too.
bool stillRunning(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(") ");
    return pid > 0 && close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' &&
           text[close + 2] != 'X';
}

// One line per start in "<log>/capturedemo-starts.log": this copy, its arguments, and the
// copy it replaces when it was restarted (and whether that one had ended already).
void recordStart(const std::string& folder, int argc, char** argv) {
    std::string line = "pid=" + std::to_string(::getpid());
    const char* count = std::getenv(hj::capture::kRestartCountVariable);
    line += " restart-count=" + std::string(count ? count : "0");
    if (const char* wait = std::getenv(hj::capture::kRestartWaitVariable)) {
        const long predecessor = std::atol(wait);
        line += " predecessor=" + std::to_string(predecessor) +
                " predecessor-running=" + (stillRunning(predecessor) ? "1" : "0");
    }
    line += " args=";
    for (int i = -2; i < argc; ++i) { // from the program's own name on
        line += std::string(i > -2 ? " " : "") + argv[i];
    }
    std::ofstream(folder + "/capturedemo-starts.log", std::ios::app) << line << "\n";
}

} // namespace

// capturedemo hang --timeout-ms N --block-ms M --log DIR [--reporter PROGRAM]
//                  [--terminate-action 1|2]: a window whose GUI thread blocks once for
// M ms, watched with a time-out of N ms; the program ends a second after the block. With
// --reporter, that program shows the dialog, which can end (1) or restart (2) the demo.
int runHangDemo(int argc, char** argv) {
    int timeoutMs = 0;
    int blockMs = 0;
    std::string folder = ".";
    for (int i = 0; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--timeout-ms") == 0) {
            timeoutMs = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--block-ms") == 0) {
            blockMs = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--log") == 0) {
            folder = argv[++i];
        } else if (std::strcmp(argv[i], "--reporter") == 0 ||
                   std::strcmp(argv[i], "--terminate-action") == 0) {
            ++i; // taken before main
        }
    }
    if (timeoutMs <= 0 || blockMs < 0) {
        std::fprintf(stderr,
                     "usage: capturedemo hang --timeout-ms N --block-ms M --log DIR [--reporter PROGRAM] "
                     "[--terminate-action 1|2]\n");
        return 2;
    }
    recordStart(folder, argc, argv);
    // A restarted copy waits for the frozen one, as the program does.
    hj::capture::WaitForRestartedPredecessor(std::chrono::seconds(10));
    int qtArgc = 1;
    QApplication app(qtArgc, argv - 2);
    hj::app::CaptureHeartbeatInstalled heartbeat;
    auto& watchdog = hj::capture::Watchdog::instance();

    QLabel window(QStringLiteral("衡笺通用票据打印软件 - 正在打印……"));
    window.resize(360, 80);
    window.show();
    // Watched from the block on: a first paint that is slow on a busy machine is no hang
    // of the demo's, and the hang it reports is always the block.
    QTimer::singleShot(500, [&watchdog, timeoutMs, blockMs] {
        watchdog.start(std::chrono::milliseconds(timeoutMs));
        blockGuiThread(blockMs);
    });
    QTimer::singleShot(500 + blockMs + 1000, &app, &QCoreApplication::quit);
    const int code = app.exec();
    watchdog.stop();
    std::printf("hangs reported: %llu\n", static_cast<unsigned long long>(watchdog.reports()));
    return code;
}

} // namespace hj::capturedemo
