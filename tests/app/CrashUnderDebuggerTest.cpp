// The real program made to fail the way a debugger makes it: gdb attaches to the running
// Brevanta, points its GUI thread's pc at an address where nothing is mapped and lets it
// go on. The capture layer must still write its report (the unwinder never starts from
// that pc) and the process end with the fault's status.
#include "capture/Sanitizer.h"
#include "support/Processes.h"
#include "support/ScratchDir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <unistd.h>

TEST(CrashUnderDebugger, AJumpToAnUnmappedAddressIsReportedFromThatAddress) {
#if defined(HJ_ASAN)
    GTEST_SKIP() << "the sanitizer's own fault handlers stand in the instrumented program";
#endif
    hj::test::ScratchDir scratch;
    const QString folder = QString::fromStdString(scratch.path().string());
    const QString program = folder + QStringLiteral("/prog/Brevanta");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/prog")));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/tmp")));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/home")));
    // The program with its map, which names its frames.
    ASSERT_TRUE(QFile::copy(QStringLiteral(HJ_PROGRAM), program));
    const QString map =
        QFileInfo(QStringLiteral(HJ_PROGRAM)).absolutePath() + QStringLiteral("/Brevanta.map");
    ASSERT_TRUE(QFile::copy(map, folder + QStringLiteral("/prog/Brevanta.map")));
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TMPDIR"), folder + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("HOME"), folder + QStringLiteral("/home"));
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());

    QProcess brevanta;
    brevanta.setProcessEnvironment(env);
    brevanta.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    brevanta.start(program, {});
    ASSERT_TRUE(brevanta.waitForStarted(10000));
    // Up once it listens for a second copy.
    const QString socket = runtime.path() + QStringLiteral("/{1CA9C07B-351D-0EC3-A71C-2105683ECB75}-") +
                           QString::number(::getuid());
    QDeadlineTimer up(30000);
    while (!QFileInfo::exists(socket) && !up.hasExpired()) {
        QThread::msleep(50);
    }
    ASSERT_TRUE(QFileInfo::exists(socket));
    // Past the work the program defers until after its start (the printer is read 3 s after
    // the first paint), waiting in its event loop as it does while the clerk reads.
    const auto pid = static_cast<pid_t>(brevanta.processId());
    ASSERT_TRUE(hj::test::waitForEventLoopIdle(pid, pid, std::chrono::milliseconds(4000)));

    const hj::test::CommandResult gdb = hj::test::runCommand(
        "env -u DEBUGINFOD_URLS gdb -batch -nx -p " + std::to_string(brevanta.processId()) +
        " -ex 'set debuginfod enabled off' -ex 'set $orig_rax = -1' -ex 'set $pc = 0x10' -ex detach < "
        "/dev/null");
    ASSERT_EQ(gdb.exitCode, 0) << gdb.output;

    ASSERT_TRUE(brevanta.waitForFinished(60000));
    EXPECT_EQ(brevanta.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(brevanta.exitCode(), SIGSEGV);

    const std::string text = hj::test::readFile(folder.toStdString() + "/prog/Brevanta.elf");
    ASSERT_FALSE(text.empty()) << "no report";
    EXPECT_TRUE(std::regex_search(text, std::regex("  2\\.2 Address +: 0000000000000010\r\n"))) << text;
    // Entry 0 is the address itself, and the GUI thread's callers follow, down to main.
    std::smatch first;
    ASSERT_TRUE(
        std::regex_search(text, first, std::regex("\\|Exception Thread:[^\n]*\n\\|([0-9A-F]{16})\\|")))
        << text;
    EXPECT_EQ(first[1].str(), "0000000000000010");
    const std::string stack = text.substr(static_cast<std::size_t>(first.position(0)));
    EXPECT_TRUE(std::regex_search(stack.substr(0, stack.find("\r\n\r\n")),
                                  std::regex("\\|main\\.cpp *\\|[^|]*\\|main *\\|")))
        << text;
}
