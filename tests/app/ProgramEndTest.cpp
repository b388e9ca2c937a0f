// The real program on a virtual X server with a window manager, used as a clerk uses it: the
// program ends when its main window closes. The print log, open beside the main window,
// closes with it: changed, it asks first, and the clerk saves, drops the changes, or keeps
// working (then nothing closes). A save that fails (a full disk) keeps the window, the
// changes and the program; nothing is left running on a window that is gone.
#include "ProgramDesktop.h"
#include "platform/Gbk.h"
#include "records/PrintLog.h"
#include "support/FaultyDisk.h"

#include <QDate>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using hj::test::ProgramUnderX;
using namespace std::chrono_literals;

const QString kTemplate = QStringLiteral("支票类模版"); // a new folder's cheque template

QString logFile(const ProgramUnderX& program) {
    return hj::records::PrintLog::filePath(QString::fromStdString(program.programFolder().string()) + u'/',
                                           kTemplate, QDate::currentDate().year());
}

// One cheque in this year's log of the cheque page's template.
::testing::AssertionResult logACheque(const ProgramUnderX& program) {
    hj::records::PrintLogRecord r;
    r.printDate = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    r.printTime = QStringLiteral("10:00:00");
    r.billDate = r.printDate;
    r.templateName = kTemplate;
    r.billType = QStringLiteral("转账支票");
    r.billNumber = QStringLiteral("10203041");
    r.amount = QStringLiteral("1200.50");
    r.payeeName = QStringLiteral("上海乙");
    QString error;
    if (!hj::records::PrintLog::AppendPrintLog(QString::fromStdString(program.programFolder().string()) +
                                                   u'/',
                                               kTemplate, QDate::currentDate().year(), r.toLine(), &error)) {
        return ::testing::AssertionFailure() << error.toStdString();
    }
    return ::testing::AssertionSuccess();
}

// The windows a test drives.
struct Shown {
    unsigned long main = 0;
    unsigned long log = 0;
};

// Starts the program and opens the print log from the main window with the keyboard, as a
// clerk without a mouse does: the look-up buttons end the window's tab order, 打印记录 five
// steps back from the first field.
::testing::AssertionResult startWithTheLogOpen(ProgramUnderX& program, Shown& shown) {
    if (!program.start()) {
        return ::testing::AssertionFailure() << "the program did not start";
    }
    shown.main = program.waitForNewWindow(hj::test::kMainTitle, {});
    if (shown.main == 0) {
        return ::testing::AssertionFailure() << "no main window: " << program.errorText();
    }
    program.pressKeys(shown.main, {"shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "space"});
    shown.log = program.waitForNewWindow("打印记录", {shown.main});
    if (shown.log == 0) {
        return ::testing::AssertionFailure() << "the print log did not open";
    }
    return ::testing::AssertionSuccess();
}

// The clerk types a print date into the log's current cell (the last row's 打印日期).
constexpr const char* kTypedDate = "2020-01-01";
void changeTheLog(ProgramUnderX& program, const Shown& shown) {
    program.typeText(shown.log, kTypedDate);
    program.pressKeys(shown.log, {"Return"});
}

// Alt+F4 on the main window; the box it raises (0 when none came before the program ended).
unsigned long closeTheMainWindow(ProgramUnderX& program, const Shown& shown) {
    program.pressKeys(shown.main, {"alt+F4"});
    return program.waitForNewWindow(hj::test::kBoxTitle, {});
}

// Presses `key` in box `box`; the box that follows (0 when none came before the program
// ended).
unsigned long answer(ProgramUnderX& program, unsigned long box, const std::string& key) {
    program.pressKeys(box, {key});
    return program.waitForNewWindow(hj::test::kBoxTitle, {box});
}

std::vector<unsigned long> sorted(std::vector<unsigned long> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool endedWell(int status) {
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// Closing the main window with the print log open ends the program. Unchanged, the log
// closes with it without a word; changed, it asks first: Yes saves (and says so), No drops
// the change, Esc (取消) keeps both windows, the change and the program; the next close
// then asks again.
TEST(ProgramEnd, TheMainWindowsCloseEndsTheProgramAskingAboutTheLogsChanges) {
    ASSERT_TRUE(hj::test::desktopReady()) << "no virtual X server with openbox";
    enum class Answer { Unchanged, Save, Drop, Cancel };
    const struct {
        const char* what;
        Answer answer;
    } cases[] = {
        {"unchanged", Answer::Unchanged},
        {"saved", Answer::Save},
        {"dropped", Answer::Drop},
        {"kept open, then dropped", Answer::Cancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramUnderX program(hj::test::desktopDisplay(), HJ_PROGRAM, HJ_REPORTER);
        ASSERT_TRUE(logACheque(program));
        const QByteArray before = hj::test::fileBytes(logFile(program));
        Shown shown;
        ASSERT_TRUE(startWithTheLogOpen(program, shown));
        if (c.answer != Answer::Unchanged) {
            changeTheLog(program, shown);
        }
        const unsigned long question = closeTheMainWindow(program, shown);
        switch (c.answer) {
        case Answer::Unchanged:
            EXPECT_EQ(question, 0u) << "a box for an unchanged log";
            break;
        case Answer::Save: {
            ASSERT_NE(question, 0u) << "no question";
            const unsigned long done = answer(program, question, "y");
            ASSERT_NE(done, 0u) << "no word on the save";
            program.pressKeys(done, {"Return"});
            break;
        }
        case Answer::Drop:
            ASSERT_NE(question, 0u) << "no question";
            program.pressKeys(question, {"n"});
            break;
        case Answer::Cancel: {
            ASSERT_NE(question, 0u) << "no question";
            program.pressKeys(question, {"Escape"});
            ASSERT_TRUE(program.waitUntilGone(question));
            // Both windows stay, and so does the program.
            EXPECT_EQ(sorted(program.windows()), sorted({shown.main, shown.log}));
            EXPECT_EQ(program.waitForEnd(0ms), -1);
            const unsigned long again = closeTheMainWindow(program, shown);
            ASSERT_NE(again, 0u) << "no question the second time";
            program.pressKeys(again, {"n"});
            break;
        }
        }
        const int status = program.waitForEnd(60s);
        ASSERT_NE(status, -1) << "the program runs on after its main window closed";
        EXPECT_TRUE(endedWell(status)) << status << ": " << program.errorText();
        const QByteArray after = hj::test::fileBytes(logFile(program));
        if (c.answer == Answer::Save) {
            EXPECT_TRUE(
                hj::platform::Gbk::decode(after).startsWith(u'"' + QString::fromLatin1(kTypedDate) + u'"'))
                << after.toStdString();
        } else {
            EXPECT_EQ(after, before);
        }
    }
}

// A save that fails as the main window closes (the log's disk is full): the program's own
// message, and the close stops there: both windows, the change and the program stay, the
// file as it was. With room on the disk again the next close saves and ends.
TEST(ProgramEnd, ASaveThatFailsAtTheCloseKeepsTheProgramAndTheChanges) {
    ASSERT_TRUE(hj::test::desktopReady()) << "no virtual X server with openbox";
    if (std::string(hj::test::FaultyDisk::method()) != "tmpfs") {
        GTEST_SKIP() << "the program started by the test needs a disk that is full for it too";
    }
    hj::test::FaultyDisk disk;
    ProgramUnderX program(hj::test::desktopDisplay(), HJ_PROGRAM, HJ_REPORTER);
    fs::create_directory_symlink(disk.path(), program.programFolder() / "打印记录");
    ASSERT_TRUE(logACheque(program));
    const QByteArray before = hj::test::fileBytes(logFile(program));
    Shown shown;
    ASSERT_TRUE(startWithTheLogOpen(program, shown));
    changeTheLog(program, shown);
    disk.fail(hj::test::FaultyDisk::Fault::Full);

    const unsigned long question = closeTheMainWindow(program, shown);
    ASSERT_NE(question, 0u) << "no question";
    const unsigned long failed = answer(program, question, "y");
    ASSERT_NE(failed, 0u) << "no word on the failed save";
    program.pressKeys(failed, {"Return"});
    ASSERT_TRUE(program.waitUntilGone(failed));
    EXPECT_EQ(sorted(program.windows()), sorted({shown.main, shown.log}));
    EXPECT_EQ(program.waitForEnd(0ms), -1) << "the program ended with the change unsaved";
    EXPECT_EQ(hj::test::fileBytes(logFile(program)), before);

    disk.heal();
    const unsigned long again = closeTheMainWindow(program, shown);
    ASSERT_NE(again, 0u) << "no question the second time";
    const unsigned long done = answer(program, again, "y");
    ASSERT_NE(done, 0u) << "no word on the save";
    program.pressKeys(done, {"Return"});
    const int status = program.waitForEnd(60s);
    ASSERT_NE(status, -1) << "the program runs on after its main window closed";
    EXPECT_TRUE(endedWell(status)) << status;
    EXPECT_TRUE(hj::platform::Gbk::decode(hj::test::fileBytes(logFile(program)))
                    .startsWith(u'"' + QString::fromLatin1(kTypedDate) + u'"'));
}
