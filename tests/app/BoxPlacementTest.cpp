// The real program on a virtual X server with a window manager: the boxes it shows while a
// page loads its template (the template's printer not installed, the template unreadable or
// unsavable) open over the main window, where the clerk looks, and the login box, shown
// before any window of the program, in the middle of the screen.
#include "ProgramDesktop.h"
#include "support/FaultyDisk.h"

#include <QCryptographicHash>
#include <QDir>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using hj::test::ProgramUnderX;
using hj::test::ScreenRect;
using namespace std::chrono_literals;

std::string describe(const ScreenRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

// The box's frame is centred on the centre of `over` (a window's frame or the screen), as
// Qt centres a dialog over its parent: within a title bar's height, by which the window
// manager's frame may shift it. A box placed over another place is hundreds of pixels off.
::testing::AssertionResult centredOver(unsigned long box, const ScreenRect& over, const char* what) {
    const ScreenRect frame = hj::test::settledFrame(hj::test::desktopDisplay(), box);
    if (!frame.valid() || !over.valid()) {
        return ::testing::AssertionFailure() << what << ": no frame to measure";
    }
    const int slack = 40;
    const int dx = std::abs(frame.centreX() - over.centreX());
    const int dy = std::abs(frame.centreY() - over.centreY());
    if (dx <= slack && dy <= slack) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << what << ": the box at " << describe(frame) << " is centred " << dx
                                         << "," << dy << " pixels away from the centre of " << describe(over);
}

// Starts the program, and answers every box it shows until it has ended: each box with
// Return, and once the main window is there and a box has been answered, Alt+F4 on the main
// window. `check` sees each box (the main window's id, 0 when none is shown yet). Ends with
// the number of boxes seen, or -1 when the program did not end.
int runAnsweringBoxes(ProgramUnderX& program,
                      const std::function<void(unsigned long box, unsigned long main)>& check) {
    if (!program.start()) {
        return -1;
    }
    std::vector<unsigned long> seen;
    int boxes = 0;
    bool closeAsked = false;
    for (int rounds = 0; rounds < 20; ++rounds) {
        const unsigned long box = program.waitForNewWindow(hj::test::kBoxTitle, seen, 90s);
        if (box == 0) {
            break;
        }
        seen.push_back(box);
        ++boxes;
        const std::vector<unsigned long> main = program.windows(hj::test::kMainTitle);
        check(box, main.empty() ? 0 : main.front());
        program.pressKeys(box, {"Return"});
        program.waitUntilGone(box);
        if (!closeAsked) {
            const unsigned long shown = program.waitForNewWindow(hj::test::kMainTitle, {}, 60s);
            if (shown != 0) {
                // Boxes still to come show before the close; they are answered the same way.
                closeAsked = program.pressKeys(shown, {"alt+F4"});
            }
        }
    }
    return program.waitForEnd(60s) == -1 ? -1 : boxes;
}

struct Case {
    const char* what;
    // Prepares the program folder before the start.
    std::function<void(ProgramUnderX&)> prepare;
};

} // namespace

// Each box a page's template load raises at start (the cheque page loads its template then)
// opens centred over the main window, not over the settings window that holds the template
// but is not shown.
TEST(BoxPlacement, BoxesOfAPageLoadOpenOverTheMainWindow) {
    ASSERT_TRUE(hj::test::desktopReady()) << "no virtual X server with openbox";
    const QString chequeIni = QStringLiteral("票据模版/支票类模版.ini");
    const Case cases[] = {
        {"the template's printer not installed",
         [&](ProgramUnderX& p) {
             ASSERT_TRUE(hj::test::writeSetting(p, chequeIni, QStringLiteral("选项设置"),
                                                QStringLiteral("模版类型"), QStringLiteral("0")));
             ASSERT_TRUE(hj::test::writeSetting(p, chequeIni, QStringLiteral("打印设置"),
                                                QStringLiteral("打印机名称"),
                                                QStringLiteral("没有安装的打印机")));
         }},
        {"the template unreadable",
         [&](ProgramUnderX& p) {
             ASSERT_TRUE(hj::test::writeSetting(p, chequeIni, QStringLiteral("选项设置"),
                                                QStringLiteral("模版类型"), QStringLiteral("0")));
             QFile set(hj::test::inFolder(p, QStringLiteral("票据模版/支票类模版.set")));
             ASSERT_TRUE(set.open(QIODevice::WriteOnly));
             set.write("\xff\xfe\xfd\xfc\r\n");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramUnderX program(hj::test::desktopDisplay(), HJ_PROGRAM, HJ_REPORTER);
        c.prepare(program);
        if (HasFatalFailure()) {
            return;
        }
        const int boxes = runAnsweringBoxes(program, [&](unsigned long box, unsigned long main) {
            ASSERT_NE(main, 0u) << c.what << ": a box before the main window";
            EXPECT_TRUE(centredOver(box, hj::test::settledFrame(hj::test::desktopDisplay(), main), c.what));
        });
        EXPECT_GE(boxes, 1) << c.what << ": no box, or the program did not end: " << program.errorText();
    }
}

// A template folder that cannot be written (a read-only disk): the cheque page's template,
// made at the first start, cannot be saved, and the box that says so opens over the main
// window too.
TEST(BoxPlacement, TheUnsavableTemplateBoxOpensOverTheMainWindow) {
    ASSERT_TRUE(hj::test::desktopReady()) << "no virtual X server with openbox";
    if (std::string(hj::test::FaultyDisk::method()) != "tmpfs") {
        GTEST_SKIP() << "the program started by the test needs a disk that is read-only for it too";
    }
    hj::test::FaultyDisk disk;
    ProgramUnderX program(hj::test::desktopDisplay(), HJ_PROGRAM, HJ_REPORTER);
    fs::create_directory_symlink(disk.path(), program.programFolder() / "票据模版");
    disk.fail(hj::test::FaultyDisk::Fault::ReadOnly);
    const int boxes = runAnsweringBoxes(program, [&](unsigned long box, unsigned long main) {
        ASSERT_NE(main, 0u) << "a box before the main window";
        EXPECT_TRUE(centredOver(box, hj::test::settledFrame(hj::test::desktopDisplay(), main),
                                "the unsavable template"));
    });
    EXPECT_GE(boxes, 1) << "no box, or the program did not end: " << program.errorText();
}

// The login box shows before the main window: in the middle of the screen. Cancel ends the
// program without a word.
TEST(BoxPlacement, TheLoginBoxOpensInTheMiddleOfTheScreen) {
    ASSERT_TRUE(hj::test::desktopReady()) << "no virtual X server with openbox";
    ProgramUnderX program(hj::test::desktopDisplay(), HJ_PROGRAM, HJ_REPORTER);
    const QByteArray digest = QCryptographicHash::hash("4abcd", QCryptographicHash::Md5).toHex();
    ASSERT_TRUE(hj::test::writeSetting(program, QStringLiteral("Brevanta.ini"), QStringLiteral("Main"),
                                       QStringLiteral("登录密码"), QString::fromLatin1(digest)));
    ASSERT_TRUE(program.start());
    const unsigned long login = program.waitForNewWindow(hj::test::kBoxTitle, {}, 90s);
    ASSERT_NE(login, 0u) << "no login box: " << program.errorText();
    EXPECT_TRUE(program.windows(hj::test::kMainTitle).empty());
    EXPECT_TRUE(centredOver(login, hj::test::screenRect(hj::test::desktopDisplay()), "the login box"));
    program.pressKeys(login, {"Escape"});
    const int status = program.waitForEnd(60s);
    ASSERT_NE(status, -1) << "the program did not end on Cancel";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
