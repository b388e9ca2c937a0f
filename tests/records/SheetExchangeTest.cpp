#include "records/SheetExchange.h"

#include "capture/Sanitizer.h"
#include "platform/CommaText.h"
#include "platform/Gbk.h"
#include "platform/TextFile.h"
#include "records/DataGrid.h"
#include "records/DataKinds.h"
#include "records/XlsFile.h"
#include "records/XlsxReader.h"
#include "support/FifoInPlace.h"
#include "support/ScratchDir.h"
#include "support/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using hj::records::DataGrid;
using hj::records::Sheet;
using hj::records::SheetCell;
using hj::records::SheetRead;
namespace DataKinds = hj::records::DataKinds;
namespace SheetExchange = hj::records::SheetExchange;

namespace {

QString fixture(const char* name) {
    return QString::fromStdString((hj::test::fixtureDir("records") / "sheets" / name).string());
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

DataGrid makeGrid(const QString& header, const QList<QStringList>& rows) {
    DataGrid grid;
    grid.reset(DataKinds::titles(header));
    grid.setRows(rows);
    return grid;
}

// The other implementation's side: tests/records/sheet_peer.py run by the system's Python.
hj::test::ToolRun peer(const QStringList& args) {
    return hj::test::runTool(QStringLiteral("/usr/bin/python3"),
                             QStringList{QStringLiteral(HJ_SOURCE_DIR "/tests/records/sheet_peer.py")} + args,
                             120000);
}

QJsonObject peerJson(const QStringList& args) {
    const hj::test::ToolRun r = peer(args);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    return QJsonDocument::fromJson(r.out.toUtf8()).object();
}

QList<QStringList> sheetTexts(const Sheet& sheet) {
    QList<QStringList> rows;
    for (const auto& row : sheet.rows) {
        QStringList texts;
        for (const SheetCell& c : row) {
            texts.append(c.text);
        }
        rows.append(texts);
    }
    return rows;
}

const QString kUsages = DataKinds::usagesHeader();

QList<QStringList> column(const QStringList& texts) {
    QList<QStringList> rows;
    for (const QString& t : texts) {
        rows.append({t});
    }
    return rows;
}

QStringList numbered(const QString& stem, int from, int to) {
    QStringList out;
    for (int i = from; i <= to; ++i) {
        out.append(stem + QString::number(i));
    }
    return out;
}

// --- the small .xls writer, byte for byte

struct GoldenCase {
    const char* file;
    QString header;
    QList<QStringList> rows;
    int first;
    int last;
};

TEST(XlsWriter, GoldenFiles) {
    QString header120 = QStringLiteral("序号");
    for (const QString& t : numbered(QStringLiteral("列"), 1, 119)) {
        header120 += u',' + t;
    }
    const std::vector<GoldenCase> cases = {
        {"two-columns-one-row.xls", kUsages, {{QStringLiteral("abc")}}, 0, 0},
        {"rows-3-to-5.xls", kUsages, column(numbered(QStringLiteral("用途"), 1, 6)), 2, 4},
        {"straddle-255.xls", kUsages,
         column({QStringLiteral("a") + QString(127, QChar(u'中')),
                 QStringLiteral("ab") + QString(127, QChar(u'中')), QString(300, QChar(u'x'))}),
         0, 2},
        {"columns-120.xls", header120, {numbered(QStringLiteral("v"), 1, 119)}, 0, 0},
    };
    hj::test::ScratchDir dir;
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.file);
        const DataGrid grid = makeGrid(c.header, c.rows);
        const QList<int> columns = SheetExchange::exportColumns(grid.header(), true, true);
        QByteArray bytes;
        hj::records::XlsSaved saved;
        QString error;
        ASSERT_TRUE(hj::records::gridXlsBytes(grid, columns, c.first, c.last, bytes, &saved, &error))
            << error.toStdString();
        EXPECT_EQ(bytes, readAll(fixture(c.file)));
        EXPECT_EQ(saved.rows, c.last - c.first + 1);
        // Through the export as the window calls it: the same bytes in the file.
        const QString out = QString::fromStdString(dir.file(c.file));
        ASSERT_TRUE(SheetExchange::exportGrid(grid, out, c.first, c.last, true).ok);
        EXPECT_EQ(readAll(out), bytes);
    }
}

TEST(XlsWriter, CellsCutAtByte255AreCountedForTheClerk) {
    const DataGrid grid = makeGrid(kUsages, column({QStringLiteral("ab") + QString(127, QChar(u'中')),
                                                    QStringLiteral("短"), QString(255, u'y')}));
    QByteArray bytes;
    hj::records::XlsSaved saved;
    ASSERT_TRUE(hj::records::gridXlsBytes(grid, {0, 1}, 0, 2, bytes, &saved, nullptr));
    EXPECT_EQ(saved.cutCells, 1);
    SheetExchange::ExportResult result;
    result.cutCells = saved.cutCells;
    EXPECT_TRUE(SheetExchange::exportDoneMessage(result).startsWith(QStringLiteral("导出完成！")));
    EXPECT_TRUE(SheetExchange::exportDoneMessage(result).contains(QStringLiteral("255")));
}

TEST(XlsWriter, AttributeBytesAndLabelLength) {
    struct Case {
        quint16 attributes;
        QByteArray expected;
    };
    const std::vector<Case> cases = {
        {0, QByteArray("\0\0\0", 3)},
        {0x0001, QByteArray("\x80\0\0", 3)},          // locked
        {0x0002, QByteArray("\x40\0\0", 3)},          // hidden
        {0x0003, QByteArray("\xC0\0\0", 3)},          // both
        {0x0004, QByteArray("\0\0\x80", 3)},          // shaded
        {0x0078, QByteArray("\0\0\x78", 3)},          // four borders
        {0x0080, QByteArray("\0\0\x01", 3)},          // left
        {0x0100 | 0x0200, QByteArray("\0\0\x02", 3)}, // centre wins over right
        {0x0200, QByteArray("\0\0\x03", 3)},          // right
        {0x0400 | 0x0008, QByteArray("\0\0\x44", 3)}, // fill, bottom border
    };
    for (const Case& c : cases) {
        hj::records::XLSWriter w;
        w.writeLabel(2, 1, "abc", c.attributes);
        const QByteArray b = w.bytes();
        ASSERT_EQ(b.size(), 4 + 11);
        EXPECT_EQ(b.left(4), QByteArray("\x04\x00\x0B\x00", 4));   // LABEL, length 11
        EXPECT_EQ(b.mid(4, 4), QByteArray("\x01\x00\x02\x00", 4)); // row 1, column 2
        EXPECT_EQ(b.mid(8, 3), c.expected) << c.attributes;
        EXPECT_EQ(b.at(11), 3);
        EXPECT_EQ(b.mid(12), QByteArray("abc"));
    }
}

TEST(XlsWriter, AnExistingLongerFileIsReplacedWhole) {
    hj::test::ScratchDir dir;
    const QString out = QString::fromStdString(dir.file("old.xls"));
    ASSERT_TRUE(hj::platform::TextFile::saveBytes(out, QByteArray(100000, 'Z'), nullptr));
    const DataGrid grid = makeGrid(kUsages, {{QStringLiteral("abc")}});
    ASSERT_TRUE(SheetExchange::exportGrid(grid, out, 0, 0, true).ok);
    EXPECT_EQ(readAll(out), readAll(fixture("two-columns-one-row.xls")));
}

TEST(XlsWriter, RefusesWhatAnXlsFileCannotHold) {
    QString error;
    QByteArray bytes;
    // A character GBK has not: named, nothing written.
    const DataGrid odd = makeGrid(kUsages, column({QStringLiteral("好"), QStringLiteral("表情😀")}));
    EXPECT_FALSE(hj::records::gridXlsBytes(odd, {0, 1}, 0, 1, bytes, nullptr, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("序号2"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("😀")));
    // More rows than the format counts: refused rather than cut.
    QList<QStringList> many(65536, QStringList{QStringLiteral("x")});
    const DataGrid big = makeGrid(kUsages, many);
    EXPECT_TRUE(hj::records::gridXlsBytes(big, {0, 1}, 0, 65534, bytes, nullptr, &error));
    EXPECT_FALSE(hj::records::gridXlsBytes(big, {0, 1}, 0, 65535, bytes, nullptr, &error));
    EXPECT_TRUE(error.contains(QStringLiteral(".xlsx")));
}

TEST(XlsPeer, AnotherReaderShowsOurChinese) {
    hj::test::ScratchDir dir;
    const QString out = QString::fromStdString(dir.file("peer.xls"));
    const DataGrid grid =
        makeGrid(DataKinds::addressBookHeader(),
                 {{QStringLiteral("北京甲有限公司"), QStringLiteral("甲"),
                   QStringLiteral("1234567890123456789"), QStringLiteral("工商银行“北京”分行")}});
    ASSERT_TRUE(SheetExchange::exportGrid(grid, out, 0, 0, false).ok);
    const QJsonObject read = peerJson({QStringLiteral("read-xls"), out});
    EXPECT_EQ(read.value(QStringLiteral("encoding")).toString(), QStringLiteral("cp936"));
    const QJsonArray rows = read.value(QStringLiteral("rows")).toArray();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toArray()[1].toString(), QStringLiteral("单位名称"));
    EXPECT_EQ(rows[1].toArray()[0].toString(), QStringLiteral("1"));
    EXPECT_EQ(rows[1].toArray()[1].toString(), QStringLiteral("北京甲有限公司"));
    EXPECT_EQ(rows[1].toArray()[3].toString(), QStringLiteral("1234567890123456789"));
    EXPECT_EQ(rows[1].toArray()[4].toString(), QStringLiteral("工商银行“北京”分行"));
}

// --- reading .xls

TEST(BiffReader, ReadsTheWrittenFilesBack) {
    const SheetRead read = hj::records::readBiffStream(readAll(fixture("straddle-255.xls")));
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    const QList<QStringList> expected = {
        {QStringLiteral("序号"), QStringLiteral("票据用途")},
        {QStringLiteral("1"), QStringLiteral("a") + QString(127, QChar(u'中'))},
        {QStringLiteral("2"), QStringLiteral("ab") + QString(126, QChar(u'中'))},
        {QStringLiteral("3"), QString(255, u'x')}};
    EXPECT_EQ(sheetTexts(read.sheet), expected);
    const SheetRead wide = hj::records::readBiffStream(readAll(fixture("columns-120.xls")));
    ASSERT_TRUE(wide.ok);
    ASSERT_EQ(wide.sheet.rows.size(), 2);
    EXPECT_EQ(wide.sheet.rows[1].size(), 120);
    EXPECT_EQ(wide.sheet.text(1, 119), QStringLiteral("v119"));
}

TEST(SheetFiles, BadInputIsRefusedWithAMessage) {
    hj::test::ScratchDir dir;
    const QByteArray good = readAll(fixture("rows-3-to-5.xls"));
    QByteArray noEnd = good;
    noEnd.chop(4);
    QByteArray overlong = good.left(good.size() - 4);
    overlong += QByteArray("\x04\x00\xFF\x00\x01\x00", 6); // a LABEL claiming 255 bytes, cut off
    // A compound file that holds no workbook: the header signature and nothing sound after it.
    QByteArray compound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    compound += QByteArray(4088, '\x07');
    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;
    };
    const std::vector<Case> cases = {
        {"empty.xls", QByteArray(), QStringLiteral("不是Excel工作簿")},
        {"text.xls", QByteArray("序号,单位名称\r\n1,甲\r\n"), QStringLiteral("不是Excel工作簿")},
        {"half.xls", good.left(good.size() / 2), QStringLiteral("已损坏或不完整")},
        {"no-eof.xls", noEnd, QStringLiteral("已损坏或不完整")},
        {"overlong.xls", overlong, QStringLiteral("已损坏或不完整")},
        {"compound.xls", compound, QStringLiteral("不是Excel工作簿")},
        {"zip.xlsx", QByteArray("PK\x03\x04 this is no archive", 24), QStringLiteral("已损坏或不完整")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QString::fromStdString(dir.file(c.name));
        ASSERT_TRUE(hj::platform::TextFile::saveBytes(path, c.bytes, nullptr));
        const SheetRead read = SheetExchange::readSheetFile(path);
        EXPECT_FALSE(read.ok);
        EXPECT_TRUE(read.error.contains(c.message)) << read.error.toStdString();
        EXPECT_TRUE(read.sheet.rows.isEmpty());
    }
    EXPECT_FALSE(SheetExchange::readSheetFile(QString::fromStdString(dir.file("missing.xlsx"))).ok);
}

// --- .xlsx

QList<QStringList> sampleUnits() {
    return {{QStringLiteral("北京甲有限公司"), QStringLiteral("甲"), QStringLiteral("1234567890123456789"),
             QStringLiteral("工商银行北京分行"), QString(), QStringLiteral("100000"), QStringLiteral("北京"),
             QString(), QString(), QStringLiteral("某路\"1\"号, 2层"), QStringLiteral("张三"),
             QStringLiteral("010-1"), QString(), QStringLiteral("13800000000")},
            {QStringLiteral("上海乙"), QStringLiteral("乙"), QStringLiteral("0012345"),
             QStringLiteral("建行"), QStringLiteral("  前后有空格  "), QStringLiteral("a,b"),
             QStringLiteral("_x0041_"), QStringLiteral("tab\there"), QString(), QString(), QString(),
             QString(), QString(), QString()}};
}

TEST(XlsxPeer, OpenpyxlReadsOurWorkbookAsText) {
    hj::test::ScratchDir dir;
    const QString out = QString::fromStdString(dir.file("units.xlsx"));
    const DataGrid grid = makeGrid(DataKinds::addressBookHeader(), sampleUnits());
    ASSERT_TRUE(SheetExchange::exportGrid(grid, out, 0, 1, false).ok);
    const QJsonObject read = peerJson({QStringLiteral("read-xlsx"), out});
    EXPECT_EQ(read.value(QStringLiteral("freeze")).toString(), QStringLiteral("A2"));
    const QJsonArray rows = read.value(QStringLiteral("rows")).toArray();
    ASSERT_EQ(rows.size(), 3);
    const QStringList titles = DataKinds::titles(DataKinds::addressBookHeader()).mid(1);
    for (int c = 0; c < titles.size(); ++c) {
        EXPECT_EQ(rows[0].toArray()[c].toObject().value(QStringLiteral("v")).toString(), titles[c]);
    }
    for (int r = 0; r < 2; ++r) {
        const QJsonArray cells = rows[r + 1].toArray();
        for (int c = 0; c < 14; ++c) {
            const QJsonObject cell = cells[c].toObject();
            const QString expected = sampleUnits()[r][c];
            SCOPED_TRACE(expected.toStdString());
            if (expected.isEmpty()) {
                EXPECT_TRUE(cell.value(QStringLiteral("v")).isNull());
                continue; // no cell: the column's text format holds what is typed there later
            }
            if (expected != QStringLiteral("_x0041_")) { // openpyxl leaves escapes as they are
                EXPECT_EQ(cell.value(QStringLiteral("v")).toString(), expected);
                EXPECT_EQ(cell.value(QStringLiteral("t")).toString(), QStringLiteral("s"));
            }
            EXPECT_EQ(cell.value(QStringLiteral("f")).toString(), QStringLiteral("@"));
        }
    }
    // Fitted widths: a wide character counts two (工商银行北京分行: 16), plus a little room.
    const QJsonObject widths = read.value(QStringLiteral("widths")).toObject();
    EXPECT_GE(widths.value(QStringLiteral("D")).toDouble(), 17.0);
    EXPECT_LT(widths.value(QStringLiteral("D")).toDouble(), 18.0);
    EXPECT_GE(widths.value(QStringLiteral("C")).toDouble(), 20.0); // 19 digits
    EXPECT_LT(widths.value(QStringLiteral("C")).toDouble(), 21.0);
    // And our own reader gives back every text as it was (the escape-looking one too).
    const SheetRead back = SheetExchange::readSheetFile(out);
    ASSERT_TRUE(back.ok) << back.error.toStdString();
    const auto plan = SheetExchange::planImport(grid.header(), back.sheet);
    ASSERT_TRUE(plan.ok);
    EXPECT_FALSE(plan.headerDiffers);
    EXPECT_EQ(plan.rows.toList(), sampleUnits());
}

TEST(XlsxPeer, PasswordColumnsAreLeftOutUnlessAskedFor) {
    hj::test::ScratchDir dir;
    const QString header = DataKinds::taskHeader(0, 0); // … 用途,密码,附加信息
    const DataGrid grid =
        makeGrid(header, {{QStringLiteral("2024-03-05"), QStringLiteral("甲"), QStringLiteral("1"),
                           QStringLiteral("工行"), QStringLiteral("10"), QStringLiteral("货款"),
                           QStringLiteral("887766"), QStringLiteral("备注")}});
    for (const bool include : {false, true}) {
        for (const char* name : {"tasks.xlsx", "tasks.xls"}) {
            SCOPED_TRACE(std::string(name) + (include ? " with passwords" : ""));
            const QString out = QString::fromStdString(dir.file(name));
            ASSERT_TRUE(SheetExchange::exportGrid(grid, out, 0, 0, include).ok);
            const SheetRead read = SheetExchange::readSheetFile(out);
            ASSERT_TRUE(read.ok);
            const QStringList titles = sheetTexts(read.sheet).value(0);
            EXPECT_EQ(titles.contains(QStringLiteral("密码")), include);
            EXPECT_EQ(sheetTexts(read.sheet).value(1).contains(QStringLiteral("887766")), include);
            // Either way the rows come back into their own columns, the password empty when left out.
            const auto plan = SheetExchange::planImport(grid.header(), read.sheet);
            ASSERT_TRUE(plan.ok);
            EXPECT_FALSE(plan.headerDiffers);
            QStringList expected = grid.fields(0);
            if (!include) {
                expected[6].clear();
            }
            EXPECT_EQ(plan.rows.value(0), expected);
        }
    }
}

TEST(XlsxPeer, WorkbooksOfOpenpyxlImport) {
    hj::test::ScratchDir dir;
    const QStringList header = DataKinds::titles(DataKinds::logHeader(hj::records::LogFamily::Bank));
    const QList<QStringList> expected = {{QStringLiteral("2024-03-05"),
                                          QStringLiteral("10:20:30"),
                                          QStringLiteral("2024-03-06 08:00:01"),
                                          QStringLiteral("支票甲"),
                                          QStringLiteral("支票类"),
                                          QStringLiteral("转账支票"),
                                          QString(),
                                          QStringLiteral("12345"),
                                          QStringLiteral("1234.5"),
                                          QStringLiteral("人民币"),
                                          QStringLiteral("货款"),
                                          QStringLiteral("北京甲"),
                                          QStringLiteral("1234567890123456789"),
                                          QStringLiteral("工行"),
                                          QStringLiteral("收款人 丙"),
                                          QStringLiteral("0012345"),
                                          QStringLiteral("建行"),
                                          QStringLiteral("102100099996"),
                                          QStringLiteral("备注"),
                                          QStringLiteral("123456")},
                                         {QStringLiteral("1900-01-01"),
                                          QStringLiteral("12:00:00"),
                                          QStringLiteral("1999-12-31"),
                                          QStringLiteral("支票甲"),
                                          QStringLiteral("支票类"),
                                          QStringLiteral("转账支票"),
                                          QStringLiteral("作废"),
                                          QStringLiteral("7"),
                                          QStringLiteral("-0.25"),
                                          QStringLiteral("人民币"),
                                          QStringLiteral("说\"明\",逗号"),
                                          QString(),
                                          QString(),
                                          QString(),
                                          QStringLiteral("上海乙"),
                                          QString(),
                                          QString(),
                                          QString(),
                                          QStringLiteral("TRUE"),
                                          QString()}};
    for (const char* epoch : {"1900", "1904"}) {
        SCOPED_TRACE(epoch);
        const QString path = QString::fromStdString(dir.file(std::string("peer") + epoch + ".xlsx"));
        QStringList args{QStringLiteral("write-xlsx"), path};
        if (QLatin1String(epoch) == QLatin1String("1904")) {
            args.append(QStringLiteral("1904"));
        }
        ASSERT_EQ(peer(args).code, 0);
        const SheetRead read = SheetExchange::readSheetFile(path, SheetExchange::importLimits(header));
        ASSERT_TRUE(read.ok) << read.error.toStdString();
        const auto plan = SheetExchange::planImport(header, read.sheet);
        ASSERT_TRUE(plan.ok);
        EXPECT_FALSE(plan.headerDiffers);
        EXPECT_EQ(plan.rows.toList(), expected);
    }
}

TEST(XlsxPeer, DamagedWorkbooksAreRefusedWithAMessage) {
    hj::test::ScratchDir dir;
    // Our own export, cut short and with a byte of its compressed data changed.
    const QString good = QString::fromStdString(dir.file("good.xlsx"));
    ASSERT_TRUE(
        SheetExchange::exportGrid(makeGrid(DataKinds::addressBookHeader(), sampleUnits()), good, 0, 1, false)
            .ok);
    const QByteArray bytes = readAll(good);
    QByteArray flipped = bytes;
    const qsizetype sheetAt = flipped.indexOf("xl/worksheets/sheet1.xml");
    ASSERT_GT(sheetAt, 0);
    flipped[sheetAt + 40] = char(flipped[sheetAt + 40] ^ 0x55);
    struct Case {
        const char* name;
        QByteArray bytes; // else made by the peer
        QString message;
    };
    const std::vector<Case> cases = {
        {"truncated", bytes.left(bytes.size() / 2), QStringLiteral("已损坏或不完整")},
        {"flipped", flipped, QStringLiteral("已损坏或不完整")},
        {"bomb", {}, QStringLiteral("解压后超过256MB（在“xl/worksheets/sheet1.xml”部分）")},
        {"lying-size", {}, QStringLiteral("已损坏或不完整")},
        {"no-sheet", {}, QStringLiteral("没有找到第一个工作表")},
        {"missing-sheet-part", {}, QStringLiteral("没有找到第一个工作表")},
        {"string-past-end", {}, QStringLiteral("A2单元格引用的共享字符串不存在")},
        {"million-rows", {}, QStringLiteral("数据超过200000行")},
        // Rows without numbers after row 2147483647: the row limit's own refusal.
        {"row-overflow", {}, QStringLiteral("工作表的数据超过200000行，不能导入（一次最多导入200000行）。")},
        // Nesting that would cost Qt's XML reader a record per open element.
        {"deep-sheet", {}, QStringLiteral("工作簿的“xl/worksheets/sheet1.xml”部分嵌套超过256层")},
        {"deep-value", {}, QStringLiteral("工作簿的“xl/worksheets/sheet1.xml”部分嵌套超过256层")},
        {"deep-strings", {}, QStringLiteral("工作簿的“xl/sharedStrings.xml”部分嵌套超过256层")},
        {"deep-styles", {}, QStringLiteral("工作簿的“xl/styles.xml”部分嵌套超过256层")},
        {"deep-rels", {}, QStringLiteral("工作簿的“xl/_rels/workbook.xml.rels”部分嵌套超过256层")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QString::fromStdString(dir.file(std::string(c.name) + ".xlsx"));
        if (c.bytes.isEmpty()) {
            ASSERT_EQ(peer({QStringLiteral("bad-xlsx"), QLatin1String(c.name), path}).code, 0);
        } else {
            ASSERT_TRUE(hj::platform::TextFile::saveBytes(path, c.bytes, nullptr));
        }
        const SheetRead read = SheetExchange::readSheetFile(path);
        EXPECT_FALSE(read.ok);
        EXPECT_TRUE(read.error.contains(c.message)) << read.error.toStdString();
    }
}

// A figure of /proc/self/status, in kB.
qint64 statusKb(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

struct ChildImport {
    bool ran = false;
    int signal = 0; // that ended the child, when it did not end itself
    bool ok = false;
    qint64 growthKb = 0; // peak resident size during the import, above the size before it
    QString message;
};

// An import (its success and message) run in a child process whose peak resident size is
// reset just before it, so that the figure is the import's own. The child's processor
// time is bounded, and outside the sanitizer build (whose shadow memory needs the address
// space) its address space too: an import that runs away dies there, and says so, rather
// than taking the machine's memory or hours with it.
template <typename Work> ChildImport inChild(Work work) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const rlimit cpu{300, 310};
        ::setrlimit(RLIMIT_CPU, &cpu);
#ifndef HJ_ASAN // its shadow memory takes more address space than any bound
        const rlim_t room = rlim_t(statusKb("VmSize:") + (qint64(2) << 20)) * 1024;
        const rlimit memory{room, room};
        ::setrlimit(RLIMIT_AS, &memory);
#endif
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        const bool reset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        clear.close();
        const qint64 before = statusKb("VmRSS:");
        std::pair<bool, QString> done;
        try {
            done = work();
        } catch (...) {
            ::_exit(3); // (std::bad_alloc) never back into the tests, run twice
        }
        const qint64 peak = statusKb("VmHWM:");
        const QByteArray out = QByteArray::number(done.first ? 1 : 0) + '\n' +
                               QByteArray::number(reset ? peak - before : qint64(-1) << 40) + '\n' +
                               done.second.toUtf8();
        (void)!::write(fds[1], out.constData(), std::size_t(out.size()));
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
        out.append(buffer, n);
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ChildImport r;
    r.signal = pid > 0 && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    const QList<QByteArray> parts = out.split('\n');
    if (pid < 0 || !WIFEXITED(status) || parts.size() < 3) {
        return r;
    }
    r.ran = true;
    r.ok = parts[0] == "1";
    r.growthKb = parts[1].toLongLong();
    r.message = QString::fromUtf8(out.mid(parts[0].size() + parts[1].size() + 2));
    return r;
}

// The data window's import of a file into an address book, in a child process as above.
ChildImport importInChild(const QString& path) {
    return inChild([&] {
        const QStringList header = DataKinds::titles(DataKinds::addressBookHeader());
        const auto plan = SheetExchange::importFile(header, path, SheetExchange::importLimits(header));
        return std::pair{plan.ok, plan.error};
    });
}

// The whole sheet read at once, as billtool reads it, in a child process as above.
ChildImport readInChild(const QString& path) {
    return inChild([&] {
        const QStringList header = DataKinds::titles(DataKinds::addressBookHeader());
        const SheetRead read = SheetExchange::readSheetFile(path, SheetExchange::importLimits(header));
        return std::pair{read.ok, read.error};
    });
}

// Parts made to cost a reader memory: a cell or a shared string of 64 MiB, cells longer
// than a spreadsheet holds, entities a DTD grows a billionfold, 100 MiB of blanks between
// two rows. Each is refused with a message (the blanks are taken: they are no fault), the
// import never holding more than a few megabytes above what it started with.
TEST(XlsxPeer, PartsMadeToCostMemoryAreRefusedInBoundedMemory) {
    hj::test::ScratchDir dir;
    const struct {
        const char* name;
        const char* message; // empty: imported
    } cases[] = {
        {"huge-cell", "工作簿的“xl/worksheets/sheet1.xml”部分有超过1MB的单项内容"},
        {"huge-string", "工作簿的“xl/sharedStrings.xml”部分有超过1MB的单项内容"},
        {"long-cell", "工作表A1002单元格的内容超过32767个字符，不能导入。"},
        {"long-string", "工作簿的共享字符串第2项超过32767个字符，不能导入。"},
        {"entities", "工作簿的“xl/worksheets/sheet1.xml”部分带有文档类型定义（DTD），不是正常的工作簿"},
        {"blank-padded", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QString::fromStdString(dir.file(std::string(c.name) + ".xlsx"));
        ASSERT_EQ(peer({QStringLiteral("bad-xlsx"), QLatin1String(c.name), path}).code, 0);
        const ChildImport r = importInChild(path);
        ASSERT_TRUE(r.ran);
        if (*c.message) {
            EXPECT_FALSE(r.ok);
            EXPECT_TRUE(r.message.startsWith(QStringLiteral("没有导入：") + QString::fromUtf8(c.message)))
                << r.message.toStdString();
        } else {
            EXPECT_TRUE(r.ok) << r.message.toStdString();
        }
        // (Pages the kernel takes back meanwhile may make the figure negative.)
        ASSERT_GT(r.growthKb, qint64(-1) << 40) << "the peak resident size could not be reset";
        EXPECT_LT(r.growthKb, 32 * 1024);
    }
}

const QString kTooMuchText =
    QStringLiteral("工作表的文字合计超过50000000个字符，不能导入（一次最多导入50000000个字符）。");

// One shared string of 32,767 characters named by every cell of 4,000 rows (9 KB zipped,
// 940 KB as an .xls workbook): 1.8 billion characters were they all taken. The import
// refuses as soon as the cells it keeps hold more text than it may, naming the limit, in
// the data window's streamed import and in the whole-sheet read alike, within a few hundred
// megabytes (the text an import may hold, and the sanitizer's quarantine).
TEST(SheetBudget, ManyCellsNamingOneLongStringAreRefusedInBoundedMemory) {
    hj::test::ScratchDir dir;
    const QString xlsx = QString::fromStdString(dir.file("amplified.xlsx"));
    const QString xls = QString::fromStdString(dir.file("amplified.xls"));
    ASSERT_EQ(peer({QStringLiteral("bad-xlsx"), QStringLiteral("shared-amplified"), xlsx}).code, 0);
    ASSERT_EQ(peer({QStringLiteral("xls-shared"), QStringLiteral("shared-amplified"), xls}).code, 0);
    for (const QString& path : {xlsx, xls}) {
        for (const bool streamed : {true, false}) {
            SCOPED_TRACE(QStringLiteral("%1, %2")
                             .arg(path.section(u'.', -1), streamed ? "import" : "read")
                             .toStdString());
            const ChildImport r = streamed ? importInChild(path) : readInChild(path);
            ASSERT_TRUE(r.ran) << "ended by signal " << r.signal;
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.message, (streamed ? QStringLiteral("没有导入：") : QString()) + kTooMuchText);
            EXPECT_LT(r.growthKb, 512 * 1024);
        }
    }
}

// Cells that name one string share one copy of its text, however many they are.
TEST(SheetBudget, CellsNamingOneStringShareOneCopyOfIt) {
    hj::test::ScratchDir dir;
    const QStringList header = DataKinds::titles(DataKinds::addressBookHeader());
    const QString text(1000, u'长');
    for (const char* kind : {"xlsx", "xls"}) {
        SCOPED_TRACE(kind);
        const QString path = QString::fromStdString(dir.file(std::string("repeat.") + kind));
        const QStringList make =
            qstrcmp(kind, "xlsx") == 0
                ? QStringList{QStringLiteral("bad-xlsx"), QStringLiteral("shared-repeat"), path}
                : QStringList{QStringLiteral("xls-shared"), QStringLiteral("shared-repeat"), path};
        ASSERT_EQ(peer(make).code, 0);
        const SheetRead read = SheetExchange::readSheetFile(path, SheetExchange::importLimits(header));
        ASSERT_TRUE(read.ok) << read.error.toStdString();
        ASSERT_EQ(read.sheet.rows.size(), 51);
        const QChar* shared = read.sheet.rows[1][0].text.constData();
        int copies = 0;
        for (qsizetype r = 1; r < read.sheet.rows.size(); ++r) {
            ASSERT_EQ(read.sheet.rows[r].size(), 14);
            for (const SheetCell& cell : read.sheet.rows[r]) {
                EXPECT_EQ(cell.text, text);
                copies += cell.text.constData() != shared ? 1 : 0;
            }
        }
        EXPECT_EQ(copies, 0);
        const auto plan = SheetExchange::planImport(header, read.sheet);
        ASSERT_TRUE(plan.ok);
        EXPECT_EQ(plan.rows.size(), 50);
        EXPECT_EQ(plan.rows.value(49), QStringList(14, text));
    }
}

// One shared string of 32,767 characters named by 1,400 cells (5 KB), and as an .xls
// workbook one of 4,000 named by 11,200: each cell was encoded into its row's GBK line
// again, the copies costing 90 MB. The string is decoded once and its copies are one text
// shared from the reader through to the grid, so the import costs what the distinct text
// costs, in the data window's streamed import and in the whole read alike: within a few
// megabytes of the import of 50 rows naming a string of 1,000 characters (the sanitizer
// build's own cost of an import is in both).
TEST(SheetBudget, CellsNamingOneLongStringCostItsTextOnce) {
    hj::test::ScratchDir dir;
    const QStringList header = DataKinds::titles(DataKinds::addressBookHeader());
    struct Book {
        QString path;
        int rows;
        QString text;
    };
    auto make = [&](const char* command, const char* form, const char* name, int rows, int length) {
        const QString path = QString::fromStdString(dir.file(name));
        EXPECT_EQ(peer({QLatin1String(command), QLatin1String(form), path}).code, 0);
        return Book{path, rows, QString(length, u'长')};
    };
    // The import of a book into a grid, as the window takes the rows, in a child process: every
    // cell must keep the one text.
    auto growthKb = [&](const Book& book, bool streamed) {
        const ChildImport r = inChild([&] {
            const hj::records::SheetLimits limits = SheetExchange::importLimits(header);
            const auto plan = streamed ? SheetExchange::importFile(header, book.path, limits)
                                       : SheetExchange::planImport(
                                             header, SheetExchange::readSheetFile(book.path, limits).sheet);
            DataGrid grid;
            grid.reset(header);
            grid.appendRows(plan.rows);
            QSet<const QChar*> copies;
            bool same = grid.rowCount() == book.rows;
            for (int row = 0; row < grid.rowCount(); ++row) {
                for (const QString& field : grid.fields(row)) {
                    same = same && field == book.text;
                    copies.insert(field.constData());
                }
            }
            return std::pair{plan.ok && same && copies.size() == 1, plan.error};
        });
        EXPECT_TRUE(r.ran) << "ended by signal " << r.signal;
        EXPECT_TRUE(r.ok) << r.message.toStdString();
        EXPECT_GT(r.growthKb, qint64(-1) << 40) << "the peak resident size could not be reset";
        return r.growthKb;
    };
    const std::pair<Book, Book> books[] = {
        {make("bad-xlsx", "shared-repeat", "repeat.xlsx", 50, 1000),
         make("bad-xlsx", "shared-1400", "shared1400.xlsx", 100, 32767)},
        {make("xls-shared", "shared-repeat", "repeat.xls", 50, 1000),
         make("xls-shared", "shared-11200", "shared11200.xls", 800, 4000)},
    };
    for (const auto& [small, big] : books) {
        for (const bool streamed : {true, false}) {
            SCOPED_TRACE(QStringLiteral("%1, %2")
                             .arg(big.path.section(u'.', -1), streamed ? "import" : "read")
                             .toStdString());
            const qint64 smallKb = growthKb(small, streamed);
            const qint64 bigKb = growthKb(big, streamed);
            EXPECT_LT(bigKb - smallKb, 8 * 1024) << bigKb << " kB against " << smallKb << " kB";
        }
    }
}

// Parts listing many items cost work that grows with them, not with their square, and
// hold no more than the limits allow: 160,000 sheets whose ids name no worksheet but the
// last one's (each sheet was matched against each relationship, three minutes) are more
// than an .xls workbook holds and refused, and a format code of a million characters named
// by two million styles is read once (that took more than seven minutes). The child's
// processor time is bounded at five minutes: twenty times what each read takes in the
// sanitizer build, hundreds of times in the others.
TEST(XlsxReader, PartsListingManyItemsCostNoSquareWork) {
    hj::test::ScratchDir dir;
    const struct {
        const char* name;
        const char* message; // empty: read
    } cases[] = {
        {"many-sheets", "工作簿中的工作表超过65535个，不能导入。"},
        {"many-styles", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QString::fromStdString(dir.file(std::string(c.name) + ".xlsx"));
        ASSERT_EQ(peer({QStringLiteral("bad-xlsx"), QLatin1String(c.name), path}).code, 0);
        const ChildImport r = inChild([&] {
            const SheetRead read = SheetExchange::readSheetFile(path);
            const bool rows =
                read.ok && sheetTexts(read.sheet) ==
                               QList<QStringList>{{QStringLiteral("单位名称")}, {QStringLiteral("北京甲")}};
            return std::pair{rows, read.error};
        });
        ASSERT_TRUE(r.ran) << "ended by signal " << r.signal << " (" << SIGXCPU << ": out of processor time)";
        EXPECT_EQ(r.ok, !*c.message) << r.message.toStdString();
        EXPECT_EQ(r.message, QString::fromUtf8(c.message));
        EXPECT_LT(r.growthKb, 256 * 1024);
    }
}

// A workbook whose central directory keeps every size and place in ZIP64 fields (as some
// writers do however small the file; unzip takes it) reads as the same workbook written
// plainly, and the limits apply to the real sizes.
TEST(XlsxPeer, SizesInZip64FieldsAreTheSizes) {
    hj::test::ScratchDir dir;
    const QString plain = QString::fromStdString(dir.file("plain.xlsx"));
    const QString zip64 = QString::fromStdString(dir.file("zip64.xlsx"));
    const QString bomb = QString::fromStdString(dir.file("bomb64.xlsx"));
    ASSERT_EQ(peer({QStringLiteral("write-xlsx"), plain}).code, 0);
    ASSERT_EQ(peer({QStringLiteral("zip64"), zip64}).code, 0);
    ASSERT_EQ(peer({QStringLiteral("bad-xlsx"), QStringLiteral("zip64-bomb"), bomb}).code, 0);
    for (const QString& path : {zip64, bomb}) {
        const hj::test::ToolRun tested =
            hj::test::runTool(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-tq"), path});
        EXPECT_EQ(tested.code, 0) << tested.out.toStdString();
    }
    const QStringList header = DataKinds::titles(DataKinds::logHeader(hj::records::LogFamily::Bank));
    const auto expected = SheetExchange::importFile(header, plain, SheetExchange::importLimits(header));
    ASSERT_TRUE(expected.ok) << expected.error.toStdString();
    const auto imported = SheetExchange::importFile(header, zip64, SheetExchange::importLimits(header));
    ASSERT_TRUE(imported.ok) << imported.error.toStdString();
    EXPECT_EQ(imported.rows.toList(), expected.rows.toList());
    EXPECT_EQ(imported.headerDiffers, expected.headerDiffers);

    const SheetRead refused = SheetExchange::readSheetFile(bomb);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error,
              QStringLiteral("工作簿解压后超过256MB（在“xl/worksheets/sheet1.xml”部分），不能导入。"));
}

QStringList bankLogTitles() {
    return DataKinds::titles(DataKinds::logHeader(hj::records::LogFamily::Bank));
}

// The rows the import takes from the peer's bank log workbook (write-xlsx) as Python's
// zipfile packs it: what the same parts in another archive must give.
QList<QStringList> peerBankLogRows(hj::test::ScratchDir& dir) {
    const QString plain = QString::fromStdString(dir.file("plain.xlsx"));
    EXPECT_EQ(peer({QStringLiteral("write-xlsx"), plain}).code, 0);
    const auto plan =
        SheetExchange::importFile(bankLogTitles(), plain, SheetExchange::importLimits(bankLogTitles()));
    EXPECT_TRUE(plan.ok) << plan.error.toStdString();
    EXPECT_EQ(plan.rows.size(), 2);
    return plan.rows.toList();
}

// A zip comment of any length the format allows (up to 65,535 bytes, written by Python's
// zipfile and passed by unzip -t) leaves the workbook as it reads without one, in the
// streamed import and the whole read alike; so does a comment that holds an end record of
// its own (the one whose comment reaches the end of the file is the archive's).
TEST(XlsxPeer, ZipCommentsOfEveryLengthAreRead) {
    hj::test::ScratchDir dir;
    const QStringList header = bankLogTitles();
    const QList<QStringList> expected = peerBankLogRows(dir);
    const struct {
        int length;
        bool fake;
    } cases[] = {{0, false}, {1, false}, {65513, false}, {65514, false}, {65535, false}, {65535, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + (c.fake ? " with an end record in it" : ""));
        const QString path = QString::fromStdString(
            dir.file("comment" + std::to_string(c.length) + (c.fake ? "f" : "") + ".xlsx"));
        QStringList args{QStringLiteral("comment"), QString::number(c.length), path};
        if (c.fake) {
            args << QStringLiteral("fake");
        }
        ASSERT_EQ(peer(args).code, 0);
        if (!c.fake) { // unzip takes the record nearest the end, the comment's own
            const hj::test::ToolRun tested =
                hj::test::runTool(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-tq"), path});
            EXPECT_EQ(tested.code, 0) << tested.out.toStdString();
        }
        const auto imported = SheetExchange::importFile(header, path, SheetExchange::importLimits(header));
        ASSERT_TRUE(imported.ok) << imported.error.toStdString();
        EXPECT_EQ(imported.rows.toList(), expected);
        const SheetRead read = SheetExchange::readSheetFile(path, SheetExchange::importLimits(header));
        ASSERT_TRUE(read.ok) << read.error.toStdString();
        EXPECT_EQ(SheetExchange::planImport(header, read.sheet).rows.toList(), expected);
        // From memory as from the file.
        EXPECT_TRUE(SheetExchange::readSheetBytes(readAll(path), SheetExchange::importLimits(header)).ok);
    }
}

// Only stored and deflated parts are read. A part marked with any other method (bzip2's 12
// holding plain bytes was read as if stored) is refused naming the part and the method.
TEST(XlsxPeer, PartsOfOtherCompressionMethodsAreRefusedNamingTheMethod) {
    hj::test::ScratchDir dir;
    const QStringList header = bankLogTitles();
    const QList<QStringList> expected = peerBankLogRows(dir);
    const struct {
        int method;
        const char* named; // empty: read
    } cases[] = {
        {0, ""},
        {8, ""},
        {1, "1（Shrink）"},
        {2, "2"},
        {6, "6（Implode）"},
        {9, "9（Deflate64）"},
        {12, "12（bzip2）"},
        {14, "14（LZMA）"},
        {93, "93（Zstandard）"},
        {95, "95（XZ）"},
        {98, "98（PPMd）"},
        {99, "99（AES加密）"},
        {7, "7"},
        {65535, "65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        const QString path = QString::fromStdString(dir.file("method" + std::to_string(c.method) + ".xlsx"));
        ASSERT_EQ(peer({QStringLiteral("zip-method"), QString::number(c.method), path}).code, 0);
        const auto imported = SheetExchange::importFile(header, path, SheetExchange::importLimits(header));
        const SheetRead read = SheetExchange::readSheetFile(path, SheetExchange::importLimits(header));
        if (!*c.named) {
            ASSERT_TRUE(imported.ok) << imported.error.toStdString();
            EXPECT_EQ(imported.rows.toList(), expected);
            EXPECT_TRUE(read.ok) << read.error.toStdString();
            continue;
        }
        const QString message =
            QStringLiteral(
                "工作簿“method%1.xlsx”的“_rels/.rels”部分用了本程序不能读取的压缩方式%2，无法读取。\n"
                "请在Excel中打开后另存为.xlsx文件再导入。")
                .arg(c.method)
                .arg(QString::fromUtf8(c.named));
        EXPECT_FALSE(imported.ok);
        EXPECT_TRUE(imported.unreadable);
        EXPECT_EQ(imported.error.toStdString(), SheetExchange::importFailedMessage(message).toStdString());
        EXPECT_FALSE(read.ok);
        EXPECT_EQ(read.error.toStdString(), message.toStdString());
    }
}

// Numbers in date, time and date-time formatted cells read alike from .xlsx and .xls:
// dates from 1899-12-30 to the last second of 9999-12-31, numbers no date stands for (one
// day past it, or a second that rounds into it, negative, huge) as the numbers they are.
TEST(SheetDates, XlsxAndXlsFollowOneRule) {
    const QStringList titles{QStringLiteral("日期"), QStringLiteral("时间"), QStringLiteral("日期时间")};
    auto same = [](const char* text) { return QStringList(3, QString::fromUtf8(text)); };
    const QList<QStringList> expected = {
        titles,
        {QStringLiteral("2024-03-05"), QStringLiteral("00:00:00"), QStringLiteral("2024-03-05")},
        {QStringLiteral("2024-03-05 18:00:00"), QStringLiteral("18:00:00"),
         QStringLiteral("2024-03-05 18:00:00")},
        same("12:00:00"),
        {QStringLiteral("9999-12-31"), QStringLiteral("00:00:00"), QStringLiteral("9999-12-31")},
        {QStringLiteral("9999-12-31 23:59:59"), QStringLiteral("23:59:59"),
         QStringLiteral("9999-12-31 23:59:59")},
        same("2958465.999995"),
        same("2958466"),
        same("-1"),
        same("1e+19"),
        same("1e+308"),
    };
    hj::test::ScratchDir dir;
    for (const char* command : {"write-dates", "write-xls-dates"}) {
        SCOPED_TRACE(command);
        const QString path = QString::fromStdString(
            dir.file(qstrcmp(command, "write-dates") == 0 ? "dates.xlsx" : "dates.xls"));
        ASSERT_EQ(peer({QLatin1String(command), path}).code, 0);
        const SheetRead read = SheetExchange::readSheetFile(path);
        ASSERT_TRUE(read.ok) << read.error.toStdString();
        EXPECT_EQ(sheetTexts(read.sheet), expected);
    }
}

// Compound files no writer makes (a directory entry's name 0, 2, 64 bytes long without its
// closing zero, or 65535; the directory laid on the workbook's own sectors; header fields
// the format forbids; a root that is none; a chain that turns back) are refused by the
// program's own reading of the structure, before libfreexl reads them: it copied 65535
// bytes from a buffer of 64 for one of them.
TEST(XlsPeer, ImpossibleCompoundFilesAreRefusedBeforeTheLibraryReadsThem) {
    hj::test::ScratchDir dir;
    const QString message = QStringLiteral("这个.xls文件已损坏或者不是Excel工作簿。");
    const QStringList header = DataKinds::titles(DataKinds::addressBookHeader());
    for (const char* name : {"name-0", "name-2", "name-64", "name-ffff", "directory-on-stream", "byte-order",
                             "cutoff", "fat-count", "mini-fat-count", "root-type", "sector-loop"}) {
        SCOPED_TRACE(name);
        const QString path = QString::fromStdString(dir.file(std::string(name) + ".xls"));
        ASSERT_EQ(peer({QStringLiteral("bad-xls"), QLatin1String(name), path}).code, 0);
        const SheetRead read = SheetExchange::readSheetFile(path);
        EXPECT_FALSE(read.ok);
        EXPECT_EQ(read.error, message);
        const auto plan = SheetExchange::importFile(header, path, SheetExchange::importLimits(header));
        EXPECT_TRUE(plan.unreadable);
        EXPECT_EQ(plan.error, QStringLiteral("没有导入：") + message);
    }
}

// Workbook streams whose records libfreexl reads past, in sound compound files: after a
// record whose bytes it still holds, a DIMENSIONS record cut short (it sized the sheet from
// those bytes and wrote far past its memory: a signal) or a LABEL or FORMAT record cut
// short (it copied from past its buffer); a DIMENSIONS whose last row and column lie far
// out (a signal). Each is refused before the library reads it, in a child process so that
// a signal shows as one.
TEST(XlsPeer, RecordsTheLibraryReadsPastAreRefused) {
    hj::test::ScratchDir dir;
    const QString damaged = QStringLiteral("这个.xls文件已损坏或者不是Excel工作簿。");
    const struct {
        const char* name;
        QString message;
    } cases[] = {
        {"dimensions-short", damaged},
        {"label-short", damaged},
        {"format-short", damaged},
        {"dimensions-far",
         QStringLiteral("这个.xls工作簿的工作表标明的范围有70365522952221个单元格（超过4000000个）"
                        "，不能导入。\n请在Excel中删去多余的空行和空列，或者另存为.xlsx文件后再导入。")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QString::fromStdString(dir.file(std::string(c.name) + ".xls"));
        ASSERT_EQ(peer({QStringLiteral("bad-xls-stream"), QLatin1String(c.name), path}).code, 0);
        const ChildImport r = importInChild(path);
        ASSERT_TRUE(r.ran) << "ended by signal " << r.signal;
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, QStringLiteral("没有导入：") + c.message);
    }
}

// libfreexl copies a text cell's bytes and loses the copy when the cell lies outside every
// sheet (in the workbook's globals: 17 bytes an import, the shape its fuzz target found; in
// a part no BOUNDSHEET names), when another record takes the cell, or when a second
// DIMENSIONS or a second sheet naming the part makes its cells anew; a chart inside a sheet
// has it lose the sheet. A chart sheet naming again a cell it made a copy for (a text, a
// date) is refused naming the chart.
// Such workbooks are refused before it reads them (read here in this process, so that the
// sanitizer build's leak check would see a copy lost). A chart sheet naming one cell as a
// value and then as a category, as chart sheets do, still reads.
TEST(XlsPeer, CellsTheLibraryWouldLoseAreRefusedBeforeItReadsThem) {
    hj::test::ScratchDir dir;
    const QString damaged = QStringLiteral("这个.xls文件已损坏或者不是Excel工作簿。");
    const QString chart = QStringLiteral(
        "这个.xls工作簿中的图表无法正确读出。\n请在Excel中删去图表，或者另存为.xlsx文件后再导入。");
    const QStringList header = DataKinds::titles(DataKinds::addressBookHeader());
    const struct {
        const char* name;
        QString message; // empty: read
    } cases[] = {
        {"label-outside", damaged},    {"label-twice", damaged},    {"label-then-number", damaged},
        {"dimensions-twice", damaged}, {"orphan-part", damaged},    {"twin-sheets", damaged},
        {"nested-chart", chart},       {"chart-text-twice", chart}, {"chart-date-twice", chart},
        {"chart-series", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QString::fromStdString(dir.file(std::string(c.name) + ".xls"));
        ASSERT_EQ(peer({QStringLiteral("bad-xls-stream"), QLatin1String(c.name), path}).code, 0);
        const SheetRead read = SheetExchange::readSheetFile(path, SheetExchange::importLimits(header));
        if (c.message.isEmpty()) {
            ASSERT_TRUE(read.ok) << read.error.toStdString();
            EXPECT_EQ(read.sheet.text(1, 0), QStringLiteral("北京甲"));
            continue;
        }
        EXPECT_FALSE(read.ok);
        EXPECT_EQ(read.error.toStdString(), c.message.toStdString());
    }
}

// libfreexl reads a shared string that runs on over more than one CONTINUE record from
// memory past its buffer (a cell of 12,000 characters came out cut, or as other memory, or
// the read stopped): such a workbook is refused, naming the way out. A string that runs on
// over one (8,200 characters) reads whole.
TEST(XlsPeer, StringsTheLibraryReadsWrongAreRefused) {
    hj::test::ScratchDir dir;
    const struct {
        int length;
        const char* message; // empty: read
    } cases[] = {
        {8200, ""},
        {12000, "这个.xls工作簿中有单元格的文字太长（数千个字符以上），无法正确读出。\n请在Excel中另存为."
                "xlsx文件后再导入。"},
        {32767, "这个.xls工作簿中有单元格的文字太长（数千个字符以上），无法正确读出。\n请在Excel中另存为."
                "xlsx文件后再导入。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const QString path = QString::fromStdString(dir.file("long" + std::to_string(c.length) + ".xls"));
        ASSERT_EQ(peer({QStringLiteral("xls-long"), QString::number(c.length), path}).code, 0);
        const SheetRead read = SheetExchange::readSheetFile(path);
        EXPECT_EQ(read.error, QString::fromUtf8(c.message));
        if (!*c.message) {
            ASSERT_TRUE(read.ok);
            EXPECT_EQ(read.sheet.text(1, 0), QString(c.length, u'长'));
        }
    }
}

// A FIFO or a folder where the workbook should be is refused at once: opening a FIFO to read
// waits for a writer, and the window would wait with it.
TEST(SheetFiles, FifosAndFoldersAreRefusedWithoutWaiting) {
    hj::test::ScratchDir dir;
    hj::test::FifoInPlace fifo(dir.file("pipe.xlsx"));
    ASSERT_TRUE(fifo.made());
    const QString folder = QString::fromStdString(dir.file("folder.xls"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QStringList header = DataKinds::titles(DataKinds::addressBookHeader());
    for (const QString& path : {QString::fromStdString(fifo.path()), folder}) {
        SCOPED_TRACE(path.toStdString());
        const auto plan = SheetExchange::importFile(header, path, SheetExchange::importLimits(header));
        EXPECT_FALSE(plan.ok);
        EXPECT_EQ(plan.error,
                  QStringLiteral("没有导入：无法读取文件“%1”：不是普通文件").arg(QFileInfo(path).fileName()));
        EXPECT_EQ(SheetExchange::readSheetFile(path).error, plan.error.mid(5));
    }
    EXPECT_FALSE(fifo.waitedOn());
}

// The XML forms a workbook may come in (prefixed names, a byte order mark, CR LF, comments,
// processing instructions, CDATA, entities and character references, empty elements, rich
// text with a phonetic run) read as openpyxl reads them.
TEST(XlsxPeer, HandWrittenXmlReadsAsOpenpyxlReadsIt) {
    hj::test::ScratchDir dir;
    const QString path = QString::fromStdString(dir.file("forms.xlsx"));
    ASSERT_EQ(peer({QStringLiteral("write-forms"), path}).code, 0);
    QList<QStringList> expected;
    for (const QJsonValue& row :
         peerJson({QStringLiteral("read-xlsx"), path})[QStringLiteral("rows")].toArray()) {
        QStringList texts;
        for (const QJsonValue& c : row.toArray()) {
            const QJsonValue v = c.toObject()[QStringLiteral("v")];
            texts.append(v.isDouble() ? hj::records::SheetText::number(v.toDouble()) : v.toString());
        }
        while (!texts.isEmpty() && texts.last().isEmpty()) {
            texts.removeLast();
        }
        expected.append(texts);
    }
    ASSERT_EQ(expected.size(), 4);
    EXPECT_EQ(expected[3], QStringList{QStringLiteral("一\n二\r\n三")});
    const SheetRead read = SheetExchange::readSheetFile(path);
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    EXPECT_EQ(sheetTexts(read.sheet), expected);
}

// The rows are taken in as the sheet is read: rows out of order cannot be, and are refused.
TEST(XlsxReader, RowsOutOfOrderAreRefused) {
    hj::test::ScratchDir dir;
    const QString path = QString::fromStdString(dir.file("order.xlsx"));
    const QString script = QStringLiteral(
        "import zipfile,sys\n"
        "z=zipfile.ZipFile(sys.argv[1],'w')\n"
        "z.writestr('xl/workbook.xml','<workbook xmlns:r=\"r\"><sheets><sheet "
        "r:id=\"a\"/></sheets></workbook>')\n"
        "z.writestr('xl/_rels/workbook.xml.rels','<Relationships><Relationship Id=\"a\" "
        "Type=\"x/worksheet\" Target=\"s.xml\"/></Relationships>')\n"
        "z.writestr('xl/s.xml','<worksheet><sheetData><row r=\"1\"><c t=\"str\"><v>A</v></c></row>"
        "<row r=\"3\"><c t=\"str\"><v>C</v></c></row><row r=\"2\"><c t=\"str\"><v>B</v></c></row>"
        "</sheetData></worksheet>')\n");
    ASSERT_EQ(
        hj::test::runTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path}).code, 0);
    const SheetRead read = SheetExchange::readSheetFile(path);
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.error, QStringLiteral("工作表的第2行出现在第3行之后，文件已损坏。"));
}

// Day numbers no date or time can stand for (±1e19 in a time-formatted cell, or as the
// number of the 打印时间 column) come in as the numbers they are, from .xlsx and .xls.
TEST(XlsxPeer, TimesOutsideTheCalendarComeInAsNumbers) {
    hj::test::ScratchDir dir;
    const QStringList header = DataKinds::titles(DataKinds::logHeader(hj::records::LogFamily::Bank));
    const QString date = QStringLiteral("2024-03-05");
    const QString big = QStringLiteral("1e+19");
    const struct {
        const char* command;
        const char* file;
        QList<QStringList> expected; // 打印日期 and 打印时间 of the four data rows
    } cases[] = {
        {"write-times",
         "times.xlsx",
         {{big, big}, {date, QStringLiteral("-1e+19")}, {date, big}, {date, QStringLiteral("18:00:00")}}},
        // only numbers there, no formats: the dates stay numbers
        {"write-xls-times",
         "times.xls",
         {{big, big},
          {QStringLiteral("45356"), QStringLiteral("-1e+19")},
          {QStringLiteral("45356"), big},
          {QStringLiteral("45356"), QStringLiteral("18:00:00")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = QString::fromStdString(dir.file(c.file));
        const hj::test::ToolRun made = peer({QLatin1String(c.command), path});
        ASSERT_EQ(made.code, 0) << made.err.toStdString();
        const SheetRead read = SheetExchange::readSheetFile(path, SheetExchange::importLimits(header));
        ASSERT_TRUE(read.ok) << read.error.toStdString();
        const auto plan = SheetExchange::planImport(header, read.sheet);
        ASSERT_TRUE(plan.ok);
        QList<QStringList> times;
        for (const QStringList& row : plan.rows.toList()) {
            times.append(row.mid(0, 2));
        }
        EXPECT_EQ(times, c.expected);
    }
}

// libfreexl makes room for every cell an .xls sheet says it spans before it reads one: an
// xlwt workbook of 6 KB whose sheet says 65536 rows by 256 columns is refused before that.
TEST(XlsPeer, SheetsSpanningTooManyCellsAreRefused) {
    hj::test::ScratchDir dir;
    const QString small = QString::fromStdString(dir.file("small.xls"));
    const QString huge = QString::fromStdString(dir.file("huge.xls"));
    ASSERT_EQ(peer({QStringLiteral("write-xls-times"), small}).code, 0);
    ASSERT_EQ(peer({QStringLiteral("xls-dimensions"), huge}).code, 0);
    qint64 cells = 0;
    ASSERT_TRUE(hj::records::xlsDeclaredCells(readAll(small), cells));
    EXPECT_EQ(cells, 5 * 20);
    ASSERT_TRUE(hj::records::xlsDeclaredCells(readAll(huge), cells));
    EXPECT_EQ(cells, 65536LL * 256);
    EXPECT_FALSE(
        hj::records::xlsDeclaredCells(readAll(fixture("rows-3-to-5.xls")), cells)); // no compound file

    const SheetRead read = SheetExchange::readSheetFile(huge);
    EXPECT_FALSE(read.ok);
    EXPECT_TRUE(read.error.contains(QStringLiteral("16777216个单元格（超过4000000个），不能导入。")))
        << read.error.toStdString();
    EXPECT_TRUE(SheetExchange::readSheetFile(small).ok);
}

TEST(XlsxReader, NumberFormatsTellDatesAndTimes) {
    // The built-in and written formats a workbook may give a number, and what the cell reads as.
    struct Case {
        QString format; // numFmtId, or a format code
        double value;
        QString text;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("0"), 45356, QStringLiteral("45356")},
        {QStringLiteral("14"), 45356, QStringLiteral("2024-03-05")},
        {QStringLiteral("22"), 45356.5, QStringLiteral("2024-03-05 12:00:00")},
        {QStringLiteral("21"), 45356.75, QStringLiteral("18:00:00")},
        {QStringLiteral("[h]:mm:ss"), 0.25, QStringLiteral("06:00:00")},
        {QStringLiteral("yyyy\"年\"m\"月\""), 45356, QStringLiteral("2024-03-05")},
        {QStringLiteral("0.00_);[Red](0.00)"), 1234.5, QStringLiteral("1234.5")},
        {QStringLiteral("\"days\" 0"), 3, QStringLiteral("3")},
        {QStringLiteral("mm:ss"), 0.5, QStringLiteral("12:00:00")},
        {QStringLiteral("General"), 0.1 + 0.2, QStringLiteral("0.3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.toStdString());
        bool builtin = false;
        const int id = c.format.toInt(&builtin);
        const QString numFmts =
            builtin ? QString()
                    : QStringLiteral("<numFmts><numFmt numFmtId=\"170\" formatCode=\"%1\"/></numFmts>")
                          .arg(c.format.toHtmlEscaped());
        const QString styles =
            QStringLiteral("<styleSheet>%1<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"%2\"/></cellXfs>"
                           "</styleSheet>")
                .arg(numFmts)
                .arg(builtin ? id : 170);
        // The smallest package around one styled number, zipped by Python's zipfile.
        hj::test::ScratchDir dir;
        const QString path = QString::fromStdString(dir.file("f.xlsx"));
        const QString script =
            QStringLiteral("import zipfile,sys\n"
                           "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                           "z.writestr('_rels/.rels','<Relationships><Relationship Id=\"r\" "
                           "Type=\"x/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>')\n"
                           "z.writestr('xl/workbook.xml','<workbook xmlns:r=\"r\"><sheets><sheet "
                           "r:id=\"a\"/></sheets></workbook>')\n"
                           "z.writestr('xl/_rels/workbook.xml.rels','<Relationships><Relationship Id=\"a\" "
                           "Type=\"x/worksheet\" Target=\"s.xml\"/><Relationship Id=\"b\" Type=\"x/styles\" "
                           "Target=\"/xl/st.xml\"/></Relationships>')\n"
                           "z.writestr('xl/st.xml',sys.argv[2])\n"
                           "z.writestr('xl/s.xml','<worksheet><sheetData><row><c "
                           "s=\"1\"><v>'+sys.argv[3]+'</v></c></row></sheetData></worksheet>')\n");
        const hj::test::ToolRun zipped =
            hj::test::runTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path, styles,
                                                                   QString::number(c.value, 'g', 17)});
        ASSERT_EQ(zipped.code, 0) << zipped.err.toStdString();
        const SheetRead read = SheetExchange::readSheetFile(path);
        ASSERT_TRUE(read.ok) << read.error.toStdString();
        EXPECT_EQ(read.sheet.text(0, 0), c.text);
    }
}

// --- the import's rules

TEST(SheetImport, PlanTable) {
    const QStringList log = DataKinds::titles(DataKinds::logHeader(hj::records::LogFamily::Envelope));
    // 序号,打印日期,打印时间,是否作废,信函名称,收件人,收件单位,收件地址,邮编,寄件单位,备注
    auto text = [](const QString& t) {
        SheetCell c;
        c.text = t;
        return c;
    };
    auto row = [&](const QStringList& texts) {
        QList<SheetCell> cells;
        for (const QString& t : texts) {
            cells.append(text(t));
        }
        return cells;
    };
    const QList<SheetCell> header = row(log.mid(1));
    SheetCell time;
    time.kind = SheetCell::Kind::Number;
    time.value = 0.75;
    time.text = QStringLiteral("0.75");

    { // header only: nothing to import
        Sheet s;
        s.rows = {header};
        const auto plan = SheetExchange::planImport(log, s);
        EXPECT_FALSE(plan.ok);
        EXPECT_TRUE(plan.error.contains(QStringLiteral("没有可以导入的数据行")));
        EXPECT_FALSE(SheetExchange::planImport(log, Sheet{}).ok);
    }
    { // A1 "序号" (files of the .xls writer): column A skipped; a number in 打印时间 is a time
        Sheet s;
        QList<SheetCell> withSerial = header;
        withSerial.prepend(text(QStringLiteral("序号")));
        QList<SheetCell> data = row({QStringLiteral("7"), QStringLiteral("2024-01-01")});
        data.append(time);
        data.append(row({QString(), QStringLiteral("信封丁"), QStringLiteral("张三")}));
        s.rows = {withSerial, data};
        const auto plan = SheetExchange::planImport(log, s);
        ASSERT_TRUE(plan.ok);
        EXPECT_FALSE(plan.headerDiffers);
        EXPECT_EQ(plan.rows.value(0),
                  (QStringList{QStringLiteral("2024-01-01"), QStringLiteral("18:00:00"), QString(),
                               QStringLiteral("信封丁"), QStringLiteral("张三"), QString(), QString(),
                               QString(), QString(), QString()}));
    }
    { // a different header: asked first, then imported by position; extra columns dropped
        Sheet s;
        QList<SheetCell> other = row({QStringLiteral("姓名"), QStringLiteral("电话")});
        s.rows = {other,
                  row({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QString(),
                       QStringLiteral("e"), QStringLiteral("f"), QStringLiteral("g"), QStringLiteral("h"),
                       QStringLiteral("i"), QStringLiteral("j"), QStringLiteral("k")})};
        const auto plan = SheetExchange::planImport(log, s);
        ASSERT_TRUE(plan.ok);
        EXPECT_TRUE(plan.headerDiffers);
        EXPECT_TRUE(plan.question.contains(QStringLiteral("姓名,电话")));
        EXPECT_TRUE(plan.question.contains(QStringLiteral("是否仍然")));
        EXPECT_EQ(plan.rows.value(0).size(), 10);
        EXPECT_EQ(plan.rows.value(0).last(), QStringLiteral("j"));
    }
    { // empty rows in between are left out and counted; a header with trailing blanks still matches
        Sheet s;
        QList<SheetCell> padded = header;
        padded.append(text(QStringLiteral(" ")));
        s.rows = {padded, {}, row({QStringLiteral("2024-02-02")})};
        const auto plan = SheetExchange::planImport(log, s);
        ASSERT_TRUE(plan.ok);
        EXPECT_FALSE(plan.headerDiffers);
        ASSERT_EQ(plan.rows.size(), 1);
        EXPECT_EQ(plan.skipped, 1);
        EXPECT_EQ(plan.rows.value(0).value(0), QStringLiteral("2024-02-02"));
    }
}

// Rows without text in any column the grid takes (gaps between rows, blanks only, text
// only in columns beyond the grid's) are left out and counted, never made into rows: one
// cell at row 200,001 (a 5 KB workbook) was 199,999 empty units ahead of it.
TEST(SheetImport, RowsWithoutTextInTheGridsColumnsAreSkippedAndCounted) {
    const QStringList usages = DataKinds::titles(kUsages);
    auto row = [](const QStringList& texts) {
        QList<SheetCell> cells;
        for (const QString& t : texts) {
            SheetCell c;
            c.text = t;
            cells.append(c);
        }
        return cells;
    };
    Sheet sheet;
    sheet.rows = {row({QStringLiteral("票据用途")}),
                  row({QStringLiteral(" \t　")}),
                  row({QStringLiteral("货款")}),
                  {},
                  {},
                  row({QString(), QStringLiteral("第二列之外")}),
                  row({QStringLiteral(" 备用金 ")})};
    const auto plan = SheetExchange::planImport(usages, sheet);
    ASSERT_TRUE(plan.ok);
    EXPECT_EQ(plan.rows.toList(),
              (QList<QStringList>{{QStringLiteral("货款")}, {QStringLiteral(" 备用金 ")}}));
    EXPECT_EQ(plan.skipped, 4);
    EXPECT_EQ(SheetExchange::importDoneMessage(plan),
              QStringLiteral("数据导入完成！\r\n\r\n导入了2行；另有4行在要导入的各列都没有内容，没有导入。"));
    Sheet blank;
    blank.rows = {
        row({QStringLiteral("票据用途")}), row({QStringLiteral(" ")}), {}, row({QStringLiteral(" ")})};
    const auto none = SheetExchange::planImport(usages, blank);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(
        none.error,
        QStringLiteral("工作表中没有可以导入的数据行（第1行是标题行，其余3行在要导入的各列都没有内容）。"));

    // The workbook, in the streamed import and the whole read.
    hj::test::ScratchDir dir;
    const QString path = QString::fromStdString(dir.file("far.xlsx"));
    ASSERT_EQ(peer({QStringLiteral("far-row"), path}).code, 0);
    const QStringList header = DataKinds::titles(DataKinds::addressBookHeader());
    QStringList unit(14);
    unit[0] = QStringLiteral("北京甲");
    const auto read = SheetExchange::readSheetFile(path, SheetExchange::importLimits(header));
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    for (const auto& far : {SheetExchange::importFile(header, path, SheetExchange::importLimits(header)),
                            SheetExchange::planImport(header, read.sheet)}) {
        ASSERT_TRUE(far.ok) << far.error.toStdString();
        EXPECT_EQ(far.rows.toList(), QList<QStringList>{unit});
        EXPECT_EQ(far.skipped, 199999);
        EXPECT_EQ(SheetExchange::importDoneMessage(far),
                  QStringLiteral(
                      "数据导入完成！\r\n\r\n导入了1行；另有199999行在要导入的各列都没有内容，没有导入。"));
    }
}

// The finishing test: a thousand-row address book out and back, byte for byte.
TEST(SheetExchangeRoundTrip, AThousandRowAddressBookComesBackByteEqual) {
    QList<QStringList> rows;
    for (int i = 0; i < 1000; ++i) {
        rows.append({QStringLiteral("单位%1有限公司").arg(i), QStringLiteral("简称\"%1\"").arg(i),
                     QStringLiteral("%1").arg(qint64(1000000000000000000LL) + i * 7919LL), // 19 digits
                     QStringLiteral("银行, 第%1支行").arg(i),
                     QStringLiteral("0%1").arg(i, 11, 10, QChar(u'0')), QStringLiteral("%1").arg(100000 + i),
                     QStringLiteral("省"), QStringLiteral("市县 %1").arg(i),
                     i % 3 == 0 ? QString() : QStringLiteral("区"), QStringLiteral("路%1号").arg(i),
                     QStringLiteral("联系人"), QStringLiteral("010-%1").arg(i), QString(),
                     QStringLiteral("1380000%1").arg(i, 4, 10, QChar(u'0'))});
    }
    const DataGrid grid = makeGrid(DataKinds::addressBookHeader(), rows);
    QByteArray before;
    ASSERT_TRUE(grid.fileBytes(before, nullptr));
    hj::test::ScratchDir dir;
    for (const char* name : {"units.xlsx", "units.xls"}) {
        SCOPED_TRACE(name);
        const QString path = QString::fromStdString(dir.file(name));
        ASSERT_TRUE(SheetExchange::exportGrid(grid, path, 0, 999, false).ok);
        const SheetRead read = SheetExchange::readSheetFile(path, SheetExchange::importLimits(grid.header()));
        ASSERT_TRUE(read.ok) << read.error.toStdString();
        const auto plan = SheetExchange::planImport(grid.header(), read.sheet);
        ASSERT_TRUE(plan.ok);
        ASSERT_FALSE(plan.headerDiffers);
        DataGrid back;
        back.reset(grid.header());
        back.appendRows(std::move(plan.rows));
        QByteArray after;
        ASSERT_TRUE(back.fileBytes(after, nullptr));
        EXPECT_EQ(after.size(), before.size());
        EXPECT_TRUE(after == before);
    }
}

} // namespace
