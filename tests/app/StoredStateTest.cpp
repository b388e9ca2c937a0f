// The real program on a virtual X server with a window manager, started on stored files and
// closed by the user as soon as its window shows, without a look at any page or sub-page:
// what it wrote back on closing is what it read.
#include "platform/IniFile.h"
#include "support/ProgramUnderX.h"
#include "support/RunCommand.h"

#include <QFile>
#include <QString>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using hj::test::ProgramUnderX;
using namespace std::chrono_literals;

const std::string& display() {
    static const hj::test::VirtualDisplay server;
    return server.name();
}

QByteArray readAll(const fs::path& path) {
    QFile f(QString::fromStdString(path.string()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Starts the program in `program`'s folder, waits for its window and closes it with Alt+F4.
::testing::AssertionResult runAndClose(ProgramUnderX& program, const std::string& display) {
    if (!program.start()) {
        return ::testing::AssertionFailure() << "the program did not start";
    }
    if (!program.waitForWindow()) {
        return ::testing::AssertionFailure() << "no window: " << program.errorText();
    }
    const std::string pid = std::to_string(program.pid());
    hj::test::runCommand("DISPLAY=" + display + " xdotool search --onlyvisible --pid " + pid +
                         " --name 衡笺 windowactivate --sync");
    // Its start goes on after the first image; the close comes while it may still run.
    hj::test::runCommand("DISPLAY=" + display + " xdotool key --clearmodifiers alt+F4");
    const int status = program.waitForEnd(60s);
    if (status == -1) {
        return ::testing::AssertionFailure() << "the program did not end on Alt+F4";
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return ::testing::AssertionFailure()
               << "the program ended with status " << status << ": " << program.errorText();
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(StoredState, ClosingAtOnceKeepsTheEndorsementValuesOfTheStoredSettings) {
    ASSERT_FALSE(display().empty()) << "no virtual X server";
    const hj::test::WindowManager wm(display());
    ASSERT_TRUE(wm.ready()) << "openbox did not start";
    ProgramUnderX program(display(), HJ_PROGRAM, HJ_REPORTER);
    const fs::path ini = program.programFolder() / "Brevanta.ini";

    // The first run makes the folders, templates and settings of a new program folder.
    ASSERT_TRUE(runAndClose(program, display()));
    {
        hj::platform::IniFile stored(QString::fromStdString(ini.string()));
        ASSERT_TRUE(stored.isValid());
        stored.writeString(QStringLiteral("Main"), QStringLiteral("证件名称"), QStringLiteral("护照"));
        stored.writeString(QStringLiteral("Main"), QStringLiteral("发证机关"),
                           QStringLiteral("北京市公安局"));
        stored.writeString(QStringLiteral("Main"), QStringLiteral("身份证号"), QStringLiteral("G12345678"));
        ASSERT_TRUE(stored.save()) << stored.errorString().toStdString();
    }
    const QByteArray before = readAll(ini);
    ASSERT_FALSE(before.isEmpty());

    ASSERT_TRUE(runAndClose(program, display()));
    const hj::platform::IniFile after(QString::fromStdString(ini.string()));
    EXPECT_EQ(after.readString(QStringLiteral("Main"), QStringLiteral("证件名称")), QStringLiteral("护照"));
    EXPECT_EQ(after.readString(QStringLiteral("Main"), QStringLiteral("发证机关")),
              QStringLiteral("北京市公安局"));
    EXPECT_EQ(after.readString(QStringLiteral("Main"), QStringLiteral("身份证号")),
              QStringLiteral("G12345678"));
    // Nothing else was changed either.
    EXPECT_TRUE(readAll(ini) == before) << "Brevanta.ini was changed by a start and a close";
}
