/*
 * Checks two things about print logs. A PrintLogRecord turns into one comma line whose columns
 * round-trip through CommaText and fromLine. AppendPrintLog adds GBK-encoded lines to one file per
 * template and year. The sample record carries blanks, commas, quotes and bars in its text so that
 * any column slip would show. The append test writes into a scratch folder and compares the raw
 * file bytes, then checks that a template name climbing out of the folder is refused without
 * creating anything.
 */
#include "records/PrintLog.h"

#include "platform/CommaText.h"
#include "platform/Gbk.h"
#include "platform/TextFile.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using hj::records::PrintLogRecord;
namespace PrintLog = hj::records::PrintLog;

namespace {
PrintLogRecord sample() {
    PrintLogRecord r;
    r.printDate = QStringLiteral("2024-01-02");
    r.printTime = QStringLiteral("03:04:05");
    r.billDate = QStringLiteral("2024-01-02");
    r.templateName = QStringLiteral("委托书 A");
    // A caption with the typed "other" text: blanks and commas of the user's.
    r.billType = QStringLiteral("其他-代发 工资,奖金");
    r.modelType = QStringLiteral("业务委托书类");
    r.billNumber = QStringLiteral("12");
    r.amount = QStringLiteral("1,234.50");
    r.currency = QStringLiteral("人民币");
    r.usage = QStringLiteral("货款 \"三月\"");
    r.payerName = QStringLiteral("甲,公司");
    r.payerBank = QStringLiteral("北京||工行");
    r.payeeName = QStringLiteral("乙 公司");
    r.password = QStringLiteral("1234");
    return r;
}
} // namespace

TEST(PrintLogRecord, EveryFieldKeepsItsColumn) {
    const PrintLogRecord r = sample();
    const QStringList fields = hj::platform::CommaText::parse(r.toLine());
    ASSERT_EQ(fields.size(), PrintLogRecord::FieldCount);
    EXPECT_EQ(fields, r.toList());
    EXPECT_EQ(PrintLogRecord::fromLine(r.toLine()), r);
    // The plain columns stand bare as the log files have them; empty ones are ",,".
    EXPECT_TRUE(r.toLine().contains(QStringLiteral(",业务委托书类,,12,")));
    // Unlike the bare columns, the last two are quoted even when empty: a bare empty column, then
    // an empty quoted column, then the quoted password.
    EXPECT_TRUE(r.toLine().endsWith(QStringLiteral(",,\"\",\"1234\"")));
    // The header names one column more than the record holds.
    EXPECT_EQ(PrintLogRecord::header().count(u',') + 1, PrintLogRecord::FieldCount + 1);

    // Even the bare columns cannot shift the others.
    PrintLogRecord odd = r;
    // A blank and a comma in a bare column must still come back as one field.
    odd.billNumber = QStringLiteral("A 1,2");
    EXPECT_EQ(PrintLogRecord::fromLine(odd.toLine()), odd);
}

TEST(PrintLog, AppendsOneGbkLinePerPrintToTheFileOfTemplateAndYear) {
    hj::test::ScratchDir dir;
    const QString folder = QString::fromStdString(dir.path().string()) + u'/';
    const QString line = sample().toLine();
    QString error;
    // The folder is made when missing.
    ASSERT_TRUE(PrintLog::AppendPrintLog(folder, QStringLiteral("委托书 A"), 2024, line, &error))
        << error.toStdString();
    ASSERT_TRUE(PrintLog::AppendPrintLog(folder, QStringLiteral("委托书 A"), 2024, line, &error));
    // Empty text appends nothing, which is why the file below holds exactly two lines.
    ASSERT_TRUE(PrintLog::AppendPrintLog(folder, QStringLiteral("委托书 A"), 2024, QString(), &error));
    // The template name and the year run together with no separator, inside the 打印记录 subfolder.
    const QString path = folder + QStringLiteral("打印记录/委托书 A2024.txt");
    EXPECT_EQ(PrintLog::filePath(folder, QStringLiteral("委托书 A"), 2024), path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QByteArray one;
    ASSERT_TRUE(hj::platform::Gbk::encode(line, one));
    // Each appended line ends with CRLF.
    one += "\r\n";
    EXPECT_EQ(bytes, one + one);

    // A name that would leave the folder writes nothing anywhere.
    EXPECT_FALSE(PrintLog::AppendPrintLog(folder, QStringLiteral("../x"), 2024, line, &error));
    EXPECT_FALSE(error.isEmpty());
    // The refused name leaves only the log subfolder made by the earlier appends.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("打印记录")});
}
