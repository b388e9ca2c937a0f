// billtool sheet: a grid file to a spreadsheet and back, and bad input refused with the
// data window's messages and exit status 1.
#include "capture/Sanitizer.h"
#include "platform/Gbk.h"
#include "platform/TextFile.h"
#include "support/ScratchDir.h"
#include "support/ToolRun.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

using hj::test::ToolRun;

ToolRun billtool(const QStringList& args) {
    return hj::test::runTool(QStringLiteral(HJ_BINARY_DIR "/bin/billtool"),
                             QStringList{QStringLiteral("sheet")} + args);
}

// The same with its address space bounded (not in the sanitizer build, whose shadow memory
// needs it): a tool that runs away dies of it instead of taking the machine's memory.
ToolRun boundedBilltool(const QStringList& args) {
    QProcess p;
#ifndef HJ_ASAN // its shadow memory takes more address space than any bound
    p.setChildProcessModifier([] {
        const rlimit memory{rlim_t(2) << 30, rlim_t(2) << 30};
        ::setrlimit(RLIMIT_AS, &memory);
    });
#endif
    p.start(QStringLiteral(HJ_BINARY_DIR "/bin/billtool"), QStringList{QStringLiteral("sheet")} + args);
    ToolRun r;
    if (p.waitForStarted(10000) && p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit) {
        r.code = p.exitCode();
    }
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

void writeGbk(const QString& path, const QString& text) {
    QByteArray bytes;
    ASSERT_TRUE(hj::platform::Gbk::encode(text, bytes));
    ASSERT_TRUE(hj::platform::TextFile::saveBytes(path, bytes, nullptr));
}

TEST(BilltoolSheet, ExportAndImportThroughTheWindowsSteps) {
    hj::test::ScratchDir dir;
    const QString in = QString::fromStdString(dir.file("log.txt"));
    // A bank print log: 20 fields, the password last.
    const QString line = QStringLiteral(
        "\"2024-03-05\",\"10:20:30\",\"2024-03-05\",\"支票甲\",\"支票类\",\"转账支票\",\"\",\"12\",\"1,000."
        "00\","
        "\"人民币\",\"货款, \"\"急\"\"\",\"北京甲\",\"1234567890123456789\",\"工行\",\"上海乙\",\"0012345\","
        "\"建行\",\"\",\"\",\"654321\"");
    writeGbk(in, line + QStringLiteral("\r\n"));
    for (const char* name : {"log.xlsx", "log.xls"}) {
        SCOPED_TRACE(name);
        const QString out = QString::fromStdString(dir.file(name));
        const ToolRun exported =
            billtool({QStringLiteral("export"), QStringLiteral("--kind"), QStringLiteral("4"), in, out});
        ASSERT_EQ(exported.code, 0) << exported.err.toStdString();
        EXPECT_TRUE(exported.err.contains(QStringLiteral("导出完成！")));
        const ToolRun imported =
            billtool({QStringLiteral("import"), QStringLiteral("--kind"), QStringLiteral("4"), out});
        ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
        // The password stays out of the file, so it comes back empty.
        QString expected = line;
        expected.replace(QStringLiteral("\"654321\""), QStringLiteral("\"\""));
        EXPECT_EQ(imported.out, expected + u'\n');
    }
}

TEST(BilltoolSheet, BadInputIsRefusedWithTheWindowsMessage) {
    hj::test::ScratchDir dir;
    const QString text = QString::fromStdString(dir.file("plain.xls"));
    writeGbk(text, QStringLiteral("单位名称\r\n"));
    const QString shortRow = QString::fromStdString(dir.file("short.txt"));
    writeGbk(shortRow, QStringLiteral("\"北京甲\",\"甲\"\r\n"));
    const QString usages = QString::fromStdString(dir.file("usages.txt"));
    writeGbk(usages, QStringLiteral("\"货款\"\r\n"));
    const QString usageSheet = QString::fromStdString(dir.file("usages.xlsx"));
    ASSERT_EQ(billtool({QStringLiteral("export"), QStringLiteral("--kind"), QStringLiteral("2"), usages,
                        usageSheet})
                  .code,
              0);
    const struct {
        const char* name;
        QStringList args;
        QString message;
    } cases[] = {
        {"no spreadsheet",
         {QStringLiteral("import"), QStringLiteral("--kind"), QStringLiteral("1"), text},
         QStringLiteral("没有导入：这个文件不是Excel工作簿")},
        {"missing file",
         {QStringLiteral("import"), QStringLiteral("--kind"), QStringLiteral("1"), text + u'x'},
         QStringLiteral("没有导入：")},
        {"another header",
         {QStringLiteral("import"), QStringLiteral("--kind"), QStringLiteral("1"), usageSheet},
         QStringLiteral("标题不同")},
        {"short rows",
         {QStringLiteral("export"), QStringLiteral("--kind"), QStringLiteral("1"), shortRow,
          QString::fromStdString(dir.file("out.xlsx"))},
         QStringLiteral("有些行没有完整读出")},
    };
    for (const auto& c : cases) {
        const ToolRun run = billtool(c.args);
        EXPECT_EQ(run.code, 1) << c.name;
        EXPECT_TRUE(run.out.isEmpty()) << c.name;
        EXPECT_TRUE(run.err.contains(c.message)) << c.name << ": " << run.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.file("out.xlsx"))));
}

// Workbooks whose cells all name one shared string of 32,767 characters (9 KB as .xlsx,
// 940 KB as .xls; 7 GB of text were they read whole) are refused naming the limit.
TEST(BilltoolSheet, CellsNamingOneLongStringAreRefusedNamingTheLimit) {
    hj::test::ScratchDir dir;
    const QString xlsx = QString::fromStdString(dir.file("amplified.xlsx"));
    const QString xls = QString::fromStdString(dir.file("amplified.xls"));
    const QString peer = QStringLiteral(HJ_SOURCE_DIR "/tests/records/sheet_peer.py");
    ASSERT_EQ(hj::test::runTool(QStringLiteral("/usr/bin/python3"),
                                {peer, QStringLiteral("bad-xlsx"), QStringLiteral("shared-amplified"), xlsx})
                  .code,
              0);
    ASSERT_EQ(hj::test::runTool(QStringLiteral("/usr/bin/python3"),
                                {peer, QStringLiteral("xls-shared"), QStringLiteral("shared-amplified"), xls})
                  .code,
              0);
    for (const QString& path : {xlsx, xls}) {
        SCOPED_TRACE(path.toStdString());
        const ToolRun run =
            boundedBilltool({QStringLiteral("import"), QStringLiteral("--kind"), QStringLiteral("1"), path});
        EXPECT_EQ(run.code, 1);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(
            run.err.contains(QStringLiteral("没有导入：工作表的文字合计超过50000000个字符，不能导入（一次最多"
                                            "导入50000000个字符）。")))
            << run.err.toStdString();
    }
}

} // namespace
