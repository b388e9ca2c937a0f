// billtool sheet: a grid file to a spreadsheet and back, and bad input refused with the
// data window's messages and exit status 1.
#include "capture/Sanitizer.h"
#include "platform/Gbk.h"
#include "platform/TextFile.h"
#include "support/ScratchDir.h"
#include "support/ToolRun.h"

#include <QFile>
#include <QProcess>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

ToolRun peer(const QStringList& args) {
    return hj::test::runTool(QStringLiteral("/usr/bin/python3"),
                             QStringList{QStringLiteral(HJ_SOURCE_DIR "/tests/records/sheet_peer.py")} + args,
                             120000);
}

// billtool run with its standard output read as it comes (lines and bytes counted, the
// first line kept) and its peak resident size from wait4.
struct MeasuredRun {
    int code = -1;
    qint64 lines = 0;
    qint64 bytes = 0;
    QByteArray firstLine;
    QByteArray err;
    long peakKb = 0;
};

MeasuredRun measuredBilltool(const QStringList& args) {
    MeasuredRun r;
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        return r;
    }
    std::vector<QByteArray> words{QByteArray(HJ_BINARY_DIR "/bin/billtool"), QByteArray("sheet")};
    for (const QString& a : args) {
        words.push_back(a.toUtf8());
    }
    std::vector<char*> argv;
    for (QByteArray& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::vector<char> buffer(1 << 16);
    for (int open = 2; open > 0;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (pollfd& f : fds) {
            if (f.fd < 0 || !(f.revents & (POLLIN | POLLHUP | POLLERR))) {
                continue;
            }
            const ssize_t n = ::read(f.fd, buffer.data(), buffer.size());
            if (n <= 0) {
                ::close(f.fd);
                f.fd = -1;
                --open;
                continue;
            }
            const QByteArrayView got(buffer.data(), n);
            if (f.fd == err[0]) {
                r.err.append(got);
                continue;
            }
            if (r.lines == 0) {
                const qsizetype end = got.indexOf('\n');
                r.firstLine.append(end < 0 ? got : got.first(end));
            }
            r.lines += got.count('\n');
            r.bytes += n;
        }
    }
    int status = 0;
    rusage usage{};
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) {
        r.code = WEXITSTATUS(status);
        r.peakKb = usage.ru_maxrss;
    }
    return r;
}

// One shared string of 32,767 characters named by 1,400 cells (5 KB): 111 MB and seconds
// of work when each cell's text was encoded again. The rows come out whole, each text
// quoted and encoded once, and the tool's peak memory stays within a few megabytes of an
// import of one unit.
TEST(BilltoolSheet, CellsNamingOneLongStringCostItsTextOnce) {
    hj::test::ScratchDir dir;
    const QString shared = QString::fromStdString(dir.file("shared1400.xlsx"));
    const QString far = QString::fromStdString(dir.file("far.xlsx"));
    ASSERT_EQ(peer({QStringLiteral("bad-xlsx"), QStringLiteral("shared-1400"), shared}).code, 0);
    ASSERT_EQ(peer({QStringLiteral("far-row"), far}).code, 0);
    const MeasuredRun one =
        measuredBilltool({QStringLiteral("import"), QStringLiteral("--kind"), QStringLiteral("1"), far});
    ASSERT_EQ(one.code, 0) << one.err.toStdString();
    EXPECT_EQ(one.lines, 1);
    const MeasuredRun many =
        measuredBilltool({QStringLiteral("import"), QStringLiteral("--kind"), QStringLiteral("1"), shared});
    ASSERT_EQ(many.code, 0) << many.err.toStdString();
    const QString quoted = u'"' + QString(32767, u'长') + u'"';
    const QByteArray line = QStringList(14, quoted).join(u',').toUtf8();
    EXPECT_EQ(many.lines, 100);
    EXPECT_TRUE(many.firstLine == line);
    EXPECT_EQ(many.bytes, 100 * (line.size() + 1));
    EXPECT_LT(many.peakKb - one.peakKb, 32 * 1024) << many.peakKb << " kB against " << one.peakKb << " kB";
}

// Rows without text in any column the kind takes are left out, and said so: one unit at
// row 200,001 is one line.
TEST(BilltoolSheet, RowsWithoutTextAreSkippedAndCounted) {
    hj::test::ScratchDir dir;
    const QString far = QString::fromStdString(dir.file("far.xlsx"));
    ASSERT_EQ(peer({QStringLiteral("far-row"), far}).code, 0);
    const ToolRun run =
        billtool({QStringLiteral("import"), QStringLiteral("--kind"), QStringLiteral("1"), far});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("\"北京甲\"") + QStringLiteral(",\"\"").repeated(13) + u'\n');
    EXPECT_TRUE(run.err.contains(QStringLiteral("另有199999行在要导入的各列都没有内容，没有导入。")))
        << run.err.toStdString();
}

} // namespace
