/*
 * Tests how a DataSession loads, saves and deletes the files behind its grid in a scratch program
 * folder: print logs, task lists, the counterpart unit list, usage and word lists, plus the choice
 * of log path and per-key column settings. The fixture owns the in-memory lists and passes them to
 * the session, so saving a list grid updates the same objects the tests inspect. A file that
 * changed on disk after it was loaded is neither overwritten nor deleted, and saving works again
 * once the session reloads. The clock is pinned to a day in 2024, which sets the year in log file
 * names.
 */
#include "records/DataSession.h"

#include "platform/CommaText.h"
#include "platform/Gbk.h"
#include "platform/TextFile.h"
#include "records/AddressBook.h"
#include "records/PrintLog.h"
#include "records/TextList.h"
#include "templates/TemplateTestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using hj::records::DataKind;
using hj::records::DataSession;
using SaveStatus = hj::records::DataSession::SaveStatus;
namespace DataKinds = hj::records::DataKinds;

namespace {

class SessionFixture : public ::testing::Test {
protected:
    SessionFixture()
        : units(dir.file(QStringLiteral("往来单位数据.txt"))),
          usages(dir.file(QStringLiteral("用途数据.txt")), hj::records::TextList::usageDefaults()),
          moreInfo(dir.file(QStringLiteral("附加信息数据.txt")), hj::records::TextList::moreInfoDefaults()),
          session(dir.path(), units, usages, moreInfo) {
        // The pinned date makes 2024 the current year, so this year's log of 支票甲 is 支票甲2024.txt.
        session.setClock([] { return QDate(2024, 6, 30); });
    }

    QString logFile() const { return dir.file(QStringLiteral("打印记录/支票甲2024.txt")); }
    void writeLog(const QStringList& lines) const {
        QDir().mkpath(dir.file(QStringLiteral("打印记录")));
        ASSERT_TRUE(hj::platform::TextFile::saveLines(logFile(), lines, nullptr));
    }
    // Builds the line through PrintLogRecord, so each field sits where a log line keeps it.
    static QString logLine(const char* number, const char* amount) {
        hj::records::PrintLogRecord r;
        r.printDate = QStringLiteral("2024-06-01");
        r.templateName = QStringLiteral("支票甲");
        r.billNumber = QString::fromUtf8(number);
        r.amount = QString::fromUtf8(amount);
        return r.toLine();
    }
    // clean() requires a load without notes; on failure the message names the file, with 20 as the
    // expected field count.
    void openLog() {
        const auto outcome =
            session.LoadGrid(DataKind::PrintLog, logFile(),
                             DataKinds::logHeader(hj::records::LogFamily::Bank), QStringLiteral("支票甲"));
        ASSERT_TRUE(outcome.clean()) << outcome.message(logFile(), 20).toStdString();
    }

    hj::test::ProgramDir dir;
    hj::records::AddressBook units;
    hj::records::TextList usages;
    hj::records::TextList moreInfo;
    DataSession session;
};

} // namespace

TEST_F(SessionFixture, ALogThatGrewWhileOpenIsNeverOverwritten) {
    writeLog({logLine("1", "10.00"), logLine("2", "20.00")});
    openLog();
    // Marking a row voided leaves an unsaved edit in the grid while the file grows.
    session.grid().setCell(0, session.grid().voidedColumn(), QStringLiteral("作废"));
    // A bill printed meanwhile appends its line.
    QString error;
    // Appending from outside the session changes the file after it was loaded.
    ASSERT_TRUE(hj::records::PrintLog::AppendPrintLog(dir.path(), QStringLiteral("支票甲"), 2024,
                                                      logLine("3", "30.00"), &error));
    const QByteArray grown = dir.bytes(QStringLiteral("打印记录/支票甲2024.txt"));
    EXPECT_TRUE(session.changedOnDisk());
    // The save is refused with ChangedOnDisk, and the grown file keeps its bytes.
    EXPECT_EQ(session.save(&error), SaveStatus::ChangedOnDisk);
    EXPECT_TRUE(session.changedMessage().contains(QStringLiteral("没有保存")))
        << session.changedMessage().toStdString();
    EXPECT_EQ(dir.bytes(QStringLiteral("打印记录/支票甲2024.txt")), grown);
    // Emptying the grid and answering "delete" is refused the same way.
    while (!session.grid().isEmpty()) {
        session.grid().removeRow(0);
    }
    // Deleting the data of the emptied grid is refused the same way, so the file survives.
    EXPECT_EQ(session.deleteData(&error), SaveStatus::ChangedOnDisk);
    EXPECT_TRUE(dir.exists(QStringLiteral("打印记录/支票甲2024.txt")));
    // Reloading shows the new line, and then saving works.
    ASSERT_TRUE(session.reload().clean());
    // The reloaded grid holds three rows, with the appended line last.
    ASSERT_EQ(session.grid().rowCount(), 3);
    session.grid().setCell(2, session.grid().voidedColumn(), QStringLiteral("作废"));
    EXPECT_EQ(session.save(&error), SaveStatus::Saved) << error.toStdString();
    const QStringList lines =
        dir.text(QStringLiteral("打印记录/支票甲2024.txt")).split(QStringLiteral("\r\n"));
    // Three lines and the empty text after the final CR LF give four parts.
    ASSERT_EQ(lines.size(), 4);
    // Field 6 of the third line is the voided mark just set.
    EXPECT_EQ(hj::platform::CommaText::field(lines.at(2), 6), QStringLiteral("作废"));
    EXPECT_EQ(lines.at(0), logLine("1", "10.00")); // unedited lines as they were
}

TEST_F(SessionFixture, AFailedWriteSaysSoAndChangesNothing) {
    QDir().mkpath(dir.file(QStringLiteral("批打数据")));
    const QString task = DataKinds::taskFilePath(dir.path(), QStringLiteral("支票甲"));
    ASSERT_TRUE(hj::platform::TextFile::saveLines(task, {QStringLiteral("\"2024-01-01\",\"甲\"")}, nullptr));
    ASSERT_TRUE(
        session.LoadGrid(DataKind::TaskList, task, DataKinds::taskHeader(0, 0), QStringLiteral("支票甲")).ok);
    session.grid().appendRow();
    // The folder goes away under the window: nothing can be written.
    ASSERT_TRUE(QDir(dir.file(QStringLiteral("批打数据"))).removeRecursively());
    QString error;
    EXPECT_EQ(session.save(&error), SaveStatus::Failed);
    EXPECT_TRUE(error.contains(QStringLiteral("无法保存文件"))) << error.toStdString();
    // The failed save creates no file and leaves the grid modified, so the edit can still be saved
    // later.
    EXPECT_FALSE(QFile::exists(task));
    EXPECT_TRUE(session.grid().isModified());
}

TEST_F(SessionFixture, ListsInMemorySaveToTheirFilesAndReloadThemselves) {
    // LoadKhdwGrid fills the grid from units, so the list is loaded first.
    ASSERT_TRUE(units.load(nullptr));
    session.LoadKhdwGrid();
    EXPECT_EQ(session.caption(), QStringLiteral("往来单位数据"));
    // Fifteen columns are the serial plus the unit's 14 fields.
    EXPECT_EQ(session.grid().columnCount(), 15);
    ASSERT_EQ(session.grid().rowCount(), units.count());
    session.grid().appendRow();
    session.grid().setCell(session.grid().rowCount() - 1, 1, QStringLiteral("新单位, 有逗号"));
    QString error;
    // Saving a list grid writes the file and updates units too, as the next check shows.
    ASSERT_EQ(session.save(&error), SaveStatus::Saved) << error.toStdString();
    EXPECT_EQ(units.unit(units.count() - 1)[hj::records::UnitField::Name], QStringLiteral("新单位, 有逗号"));
    const QStringList onDisk = dir.text(QStringLiteral("往来单位数据.txt")).split(QStringLiteral("\r\n"));
    // The last part after the split is empty, so the new unit is the part before it, with its
    // comma kept inside quotes.
    EXPECT_EQ(onDisk.at(onDisk.size() - 2),
              QStringLiteral(
                  "\"新单位, 有逗号\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\""));

    // The main window added a unit while the grid was open: the grid must not drop it.
    session.LoadKhdwGrid();
    session.grid().setCell(0, 2, QStringLiteral("简称"));
    hj::records::CounterpartUnit added;
    added[hj::records::UnitField::Name] = QStringLiteral("打印时新增");
    ASSERT_TRUE(units.append(added, &error));
    EXPECT_EQ(session.save(&error), SaveStatus::ChangedOnDisk);
    EXPECT_EQ(units.unit(units.count() - 1)[hj::records::UnitField::Name], QStringLiteral("打印时新增"));
}

TEST_F(SessionFixture, EmptyGridDeletesTheFileAndTheListGoesBackToItsDefaults) {
    ASSERT_TRUE(usages.saveTexts({QStringLiteral("工程款")}, nullptr));
    session.LoadUsageGrid();
    session.grid().removeRow(0);
    ASSERT_TRUE(session.grid().isEmpty());
    QString error;
    // Deleting the data of an emptied usage grid removes the file and sets usages back to its
    // defaults.
    EXPECT_EQ(session.deleteData(&error), SaveStatus::Saved) << error.toStdString();
    EXPECT_FALSE(dir.exists(QStringLiteral("用途数据.txt")));
    EXPECT_EQ(usages.texts(), QStringList({QStringLiteral("货款"), QStringLiteral("备用金")}));

    writeLog({logLine("1", "1.00")});
    openLog();
    session.grid().removeRow(0);
    // A log works the same way: deleting its emptied grid removes the log file.
    EXPECT_EQ(session.deleteData(&error), SaveStatus::Saved);
    EXPECT_FALSE(QFile::exists(logFile()));
}

TEST_F(SessionFixture, WordListsStartFromTheirDefaultsAndAreWrittenQuoted) {
    // With no file yet, the grid is filled from the list's defaults without being marked modified,
    // and the caption is the file's native path.
    ASSERT_TRUE(session.LoadWordList(DataKind::Goods).clean());
    EXPECT_EQ(session.caption(), QDir::toNativeSeparators(dir.file(QStringLiteral("信函物品.txt"))));
    EXPECT_EQ(session.grid().header(), QStringList({QStringLiteral("序号"), QStringLiteral("信函物品")}));
    EXPECT_EQ(session.grid().cell(1, 1), QStringLiteral("文件"));
    EXPECT_FALSE(session.grid().isModified());
    QString error;
    // Saving unedited defaults still writes the file, with every entry quoted and ended by CR LF.
    ASSERT_EQ(session.save(&error), SaveStatus::Saved) << error.toStdString();
    EXPECT_EQ(dir.text(QStringLiteral("信函物品.txt")), QStringLiteral("\"书籍\"\r\n\"文件\"\r\n"));
    ASSERT_TRUE(session.LoadWordList(DataKind::Messages).clean());
    EXPECT_EQ(session.grid().cell(0, 1), QStringLiteral("请查收"));
}

// A word list an editor saved as UTF-8 shows its text and is saved as GBK; one holding
// text GBK cannot hold is not shown (nothing could save it) and says which characters.
TEST_F(SessionFixture, AWordListAnEditorLeftInUtf8IsShownAndSavedAsGbk) {
    // UTF-8 bytes are written straight to the file.
    dir.writeBytes(QStringLiteral("信函物品.txt"), QStringLiteral("\"书籍\"\r\n\"样品\"\r\n").toUtf8());
    const auto outcome = session.LoadWordList(DataKind::Goods);
    ASSERT_TRUE(outcome.clean()) << outcome.message(session.filePath(), 2).toStdString();
    EXPECT_EQ(session.grid().cell(1, 1), QStringLiteral("样品"));
    session.grid().setCell(1, 1, QStringLiteral("合同"));
    QString error;
    ASSERT_EQ(session.save(&error), SaveStatus::Saved) << error.toStdString();
    EXPECT_EQ(dir.text(QStringLiteral("信函物品.txt")), QStringLiteral("\"书籍\"\r\n\"合同\"\r\n"));
    // The file no longer holds the UTF-8 bytes of 书籍, so the unedited line was also rewritten as
    // GBK.
    EXPECT_FALSE(dir.bytes(QStringLiteral("信函物品.txt")).contains(QStringLiteral("书籍").toUtf8()));

    const QByteArray emoji = QStringLiteral("\"请查收🙂\"\r\n").toUtf8();
    dir.writeBytes(QStringLiteral("信函留言.txt"), emoji);
    const auto refused = session.LoadWordList(DataKind::Messages);
    EXPECT_FALSE(refused.ok);
    // The refusal names the character GBK cannot hold, and the next check shows it names the file.
    EXPECT_TRUE(refused.error.contains(QStringLiteral("🙂"))) << refused.error.toStdString();
    EXPECT_TRUE(refused.error.contains(QStringLiteral("信函留言.txt"))) << refused.error.toStdString();
    // After the refused load nothing can be saved, and the file keeps its UTF-8 bytes.
    EXPECT_NE(session.save(&error), SaveStatus::Saved);
    EXPECT_EQ(dir.bytes(QStringLiteral("信函留言.txt")), emoji);
}

TEST_F(SessionFixture, BadLinesAreNamedAndNothingIsWrittenByALoad) {
    dir.copyFixture("../records/bad-input-log.txt", QStringLiteral("打印记录/支票甲2024.txt"));
    const QByteArray before = dir.bytes(QStringLiteral("打印记录/支票甲2024.txt"));
    const auto outcome =
        session.LoadGrid(DataKind::PrintLog, logFile(), DataKinds::logHeader(hj::records::LogFamily::Bank),
                         QStringLiteral("支票甲"));
    // A load with bad lines still succeeds; its message names the file and each bad line.
    ASSERT_TRUE(outcome.ok);
    const QString message = outcome.message(logFile(), 20);
    EXPECT_TRUE(message.contains(QDir::toNativeSeparators(logFile())));
    for (const char* part :
         {"第2行只有5项", "第3行有22项", "第5行有不是GBK编码的字节", "第6行有不是GBK编码的字节"}) {
        EXPECT_TRUE(message.contains(QString::fromUtf8(part))) << part << "\n" << message.toStdString();
    }
    EXPECT_EQ(session.grid().rowCount(), 7);
    // Loading never rewrites the file, even when it reports problems.
    EXPECT_EQ(dir.bytes(QStringLiteral("打印记录/支票甲2024.txt")), before);

    // A file that cannot be read at all is never replaced by a save.
    const QString missing = dir.file(QStringLiteral("打印记录/不存在2024.txt"));
    const auto failed =
        session.LoadGrid(DataKind::PrintLog, missing, DataKinds::logHeader(hj::records::LogFamily::Bank),
                         QStringLiteral("不存在"));
    EXPECT_FALSE(failed.ok);
    // The message for an unreadable file names the read failure.
    EXPECT_TRUE(failed.message(missing, 20).contains(QStringLiteral("无法读取文件")));
}

TEST_F(SessionFixture, LogsOfThisYearElseLastYear) {
    // With no log in either year, the path is empty.
    EXPECT_EQ(session.currentLogPath(QStringLiteral("支票甲")), QString());
    QDir().mkpath(dir.file(QStringLiteral("打印记录")));
    dir.write(QStringLiteral("打印记录/支票甲2023.txt"), QStringLiteral("x\r\n"));
    // When only last year's log exists, it is the current one.
    EXPECT_EQ(session.currentLogPath(QStringLiteral("支票甲")),
              dir.file(QStringLiteral("打印记录/支票甲2023.txt")));
    writeLog({logLine("1", "1.00")});
    // Once this year's log exists, it wins over last year's.
    EXPECT_EQ(session.currentLogPath(QStringLiteral("支票甲")), logFile());
}

TEST_F(SessionFixture, ColumnSettingsPerKey) {
    // A key that was never written reads as "0"; each key keeps its own value, stored in the
    // program folder's ini file under the 显示隐藏列 section.
    EXPECT_EQ(session.ReadColSet(QStringLiteral("支票甲")), QStringLiteral("0"));
    QString error;
    ASSERT_TRUE(session.WriteColSet(QStringLiteral("支票甲"), QStringLiteral("0110"), &error));
    ASSERT_TRUE(session.WriteColSet(QStringLiteral("main"), QStringLiteral("01"), &error));
    EXPECT_EQ(session.ReadColSet(QStringLiteral("支票甲")), QStringLiteral("0110"));
    EXPECT_TRUE(dir.text(QStringLiteral("Brevanta.ini")).contains(QStringLiteral("[显示隐藏列]")));
}
