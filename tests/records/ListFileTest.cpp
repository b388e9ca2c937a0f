#include "platform/CommaText.h"
#include "platform/Gbk.h"
#include "platform/TextFile.h"
#include "records/AddressBook.h"
#include "records/TextList.h"
#include "support/FifoInPlace.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

using namespace hj::records;

namespace {

QString pathIn(const hj::test::ScratchDir& dir, const char* name) {
    return QString::fromStdString(dir.file(name));
}

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray gbk(const QString& text) {
    QByteArray out;
    EXPECT_TRUE(hj::platform::Gbk::encode(text, out));
    return out;
}

CounterpartUnit unitWith(const QString& name, const QString& account = {}, const QString& bank = {}) {
    CounterpartUnit u;
    u[UnitField::Name] = name;
    u[UnitField::Account] = account;
    u[UnitField::Bank] = bank;
    return u;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(AddressBook, UnitWithBlanksCommasQuotesAndChineseRoundTrips) {
    hj::test::ScratchDir dir;
    const QString path = pathIn(dir, "往来单位数据.txt");
    writeFile(path, gbk(QStringLiteral("\"甲公司\",\"甲\"\r\n")));
    AddressBook book(path);
    ASSERT_TRUE(book.load(nullptr));

    CounterpartUnit u;
    u[UnitField::Name] = QStringLiteral("北京 \"新华\" 书店,第一分店");
    u[UnitField::ShortName] = QStringLiteral("新华, 一店");
    u[UnitField::Account] = QStringLiteral(" 6222 0000 ");
    u[UnitField::Bank] = QStringLiteral("工行 北京分行");
    u[UnitField::Contact] = QStringLiteral("张 三");
    u[UnitField::Mobile] = QStringLiteral("138");
    QString error;
    ASSERT_TRUE(book.append(u, &error)) << error.toStdString();

    // Appended as one line, every field quoted and inner quotes doubled, like the data files.
    const QString expectedLine =
        QStringLiteral("\"北京 \"\"新华\"\" 书店,第一分店\",\"新华, 一店\",\" 6222 0000 \","
                       "\"工行 北京分行\",\"\",\"\",\"\",\"\",\"\",\"\",\"张 三\",\"\",\"\","
                       "\"138\"");
    EXPECT_EQ(bytesOf(path),
              gbk(QStringLiteral("\"甲公司\",\"甲\"\r\n") + expectedLine + QStringLiteral("\r\n")));

    AddressBook again(path);
    ASSERT_TRUE(again.load(nullptr));
    ASSERT_EQ(again.count(), 2);
    EXPECT_EQ(again.unit(1), u);
    EXPECT_EQ(again.field(1, UnitField::Name), u[UnitField::Name]);
    EXPECT_EQ(again.field(0, UnitField::Bank), QString()); // beyond the end of a short line
    EXPECT_EQ(again.field(5, UnitField::Name), QString());
}

TEST(AddressBook, MissingFileShowsSamplesAndItsFirstSaveKeepsThem) {
    hj::test::ScratchDir dir;
    const QString path = pathIn(dir, "往来单位数据.txt");
    AddressBook book(path);
    ASSERT_TRUE(book.load(nullptr));
    EXPECT_EQ(book.lines(), AddressBook::sampleLines());
    EXPECT_EQ(book.count(), 2);
    EXPECT_FALSE(QFileInfo::exists(path)) << "nothing is written at start-up";

    ASSERT_TRUE(book.append(unitWith(QStringLiteral("新单位")), nullptr));
    // The samples the user saw (lines 0 and 1) are written too, so line 2 stays line 2.
    AddressBook again(path);
    ASSERT_TRUE(again.load(nullptr));
    EXPECT_EQ(again.lines(), book.lines());
    EXPECT_EQ(again.field(2, UnitField::Name), QStringLiteral("新单位"));
    EXPECT_EQ(again.column(UnitField::Name).mid(0, 2),
              QStringList({QStringLiteral("示例单位一有限公司"), QStringLiteral("示例单位二有限公司")}));
}

TEST(AddressBook, GenerationFollowsEveryChange) {
    hj::test::ScratchDir dir;
    AddressBook book(pathIn(dir, "往来单位数据.txt"));
    QSignalSpy spy(&book, &ListFile::changed);
    quint64 last = book.generation();
    const auto bumped = [&](const char* what) {
        EXPECT_GT(book.generation(), last) << what;
        ASSERT_FALSE(spy.isEmpty()) << what;
        EXPECT_EQ(spy.takeLast().at(0).toULongLong(), book.generation()) << what;
        spy.clear();
        last = book.generation();
    };
    ASSERT_TRUE(book.load(nullptr));
    bumped("load");
    ASSERT_TRUE(book.append(unitWith(QStringLiteral("甲")), nullptr));
    bumped("append");
    // A change that keeps the line count is a change too.
    const qsizetype count = book.count();
    ASSERT_TRUE(book.replace(0, unitWith(QStringLiteral("乙")), nullptr));
    bumped("replace");
    EXPECT_EQ(book.count(), count);
    EXPECT_EQ(book.column(UnitField::Name).at(0), QStringLiteral("乙"));
    ASSERT_TRUE(book.saveUnits({unitWith(QStringLiteral("丙")), unitWith(QStringLiteral("丁"))}, nullptr));
    bumped("save");
    EXPECT_EQ(book.column(UnitField::Name), QStringList({QStringLiteral("丙"), QStringLiteral("丁")}));
    ASSERT_TRUE(book.load(nullptr));
    bumped("reload");
    ASSERT_TRUE(book.removeFile(nullptr));
    bumped("remove");
    EXPECT_EQ(book.lines(), AddressBook::sampleLines());

    // A refused change changes nothing.
    QString error;
    EXPECT_FALSE(book.append(unitWith(QStringLiteral("表情😀")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("😀")));
    EXPECT_FALSE(book.replace(7, unitWith(QStringLiteral("戊")), &error));
    EXPECT_EQ(book.generation(), last);
    EXPECT_TRUE(spy.isEmpty());
    EXPECT_EQ(book.lines(), AddressBook::sampleLines());
}

TEST(AddressBook, IndexOfFieldTakesTheFirstExactMatch) {
    hj::test::ScratchDir dir;
    AddressBook book(pathIn(dir, "往来单位数据.txt"));
    ASSERT_TRUE(book.saveUnits({unitWith(QStringLiteral("华兴公司"), QStringLiteral("111")),
                                unitWith(QStringLiteral("华兴"), QStringLiteral("222")),
                                unitWith(QStringLiteral("华兴"), QStringLiteral("333"))},
                               nullptr));
    EXPECT_EQ(book.indexOfField(QStringLiteral("华兴"), UnitField::Name), 1);
    EXPECT_EQ(book.indexOfField(QStringLiteral("333"), UnitField::Account), 2);
    EXPECT_EQ(book.indexOfField(QStringLiteral("华"), UnitField::Name), -1);
    EXPECT_EQ(book.indexOfField(QString(), UnitField::Bank), 0); // every bank is empty
}

TEST(ListFile, UnreadableFileGivesAMessageAndIsNeverWritten) {
    hj::test::ScratchDir dir;
    // A folder where the file should be, and a link to a file that does not exist: neither
    // can be read (a permission test would not work for root).
    const QString folder = pathIn(dir, "往来单位数据.txt");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString link = pathIn(dir, "用途数据.txt");
    const QString linkTarget = pathIn(dir, "elsewhere.txt");
    ASSERT_TRUE(QFile::link(linkTarget, link));

    AddressBook book(folder);
    QString error;
    EXPECT_FALSE(book.load(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("往来单位数据"))) << error.toStdString();
    EXPECT_TRUE(book.readFailed());
    EXPECT_EQ(book.count(), 0);
    EXPECT_FALSE(book.append(unitWith(QStringLiteral("甲")), &error));
    EXPECT_FALSE(book.saveUnits({unitWith(QStringLiteral("甲"))}, &error));
    EXPECT_FALSE(book.removeFile(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("没有保存"))) << error.toStdString();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(book.count(), 0);

    TextList usages(link, TextList::usageDefaults());
    EXPECT_FALSE(usages.load(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("用途数据")));
    bool added = true;
    EXPECT_FALSE(usages.addText(QStringLiteral("工资"), &added, &error));
    EXPECT_FALSE(added);
    EXPECT_FALSE(usages.saveTexts({QStringLiteral("工资")}, &error));
    EXPECT_FALSE(QFileInfo::exists(linkTarget)) << "writing through the link would create it";
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    // Once the file can be read, saving works again.
    writeFile(linkTarget, gbk(QStringLiteral("\"工资\"\r\n")));
    ASSERT_TRUE(usages.load(&error));
    EXPECT_EQ(usages.texts(), QStringList{QStringLiteral("工资")});
    EXPECT_TRUE(usages.addText(QStringLiteral("房租"), &added, &error));
    EXPECT_TRUE(added);
}

TEST(TextList, DefaultsStayInMemoryUntilTheFirstSaveWritesThemWhole) {
    hj::test::ScratchDir dir;
    const QString programDir = QString::fromStdString(dir.path().string()) + u'/';
    std::unique_ptr<TextList> usages(TextList::usages(programDir));
    std::unique_ptr<TextList> info(TextList::moreInfo(programDir));
    ASSERT_TRUE(usages->load(nullptr));
    ASSERT_TRUE(info->load(nullptr));
    EXPECT_EQ(usages->texts(), QStringList({QStringLiteral("货款"), QStringLiteral("备用金")}));
    EXPECT_EQ(info->texts(), QStringList({QStringLiteral("财务部"), QStringLiteral("采购部")}));
    EXPECT_TRUE(QDir(programDir).entryList(QDir::Files).isEmpty()) << "no list file is created at start-up";

    // Nothing new: nothing written.
    bool added = true;
    ASSERT_TRUE(usages->addText(QStringLiteral("  备用金 "), &added, nullptr));
    EXPECT_FALSE(added);
    ASSERT_TRUE(usages->addText(QStringLiteral("   "), &added, nullptr));
    EXPECT_FALSE(added);
    EXPECT_FALSE(usages->fileExists());

    // The first new text writes the defaults too, so stored indexes keep their lines.
    ASSERT_TRUE(usages->addText(QStringLiteral(" 工资 "), &added, nullptr));
    EXPECT_TRUE(added);
    EXPECT_EQ(bytesOf(usages->path()), gbk(QStringLiteral("货款\r\n备用金\r\n\"工资\"\r\n")));
    TextList again(usages->path(), TextList::usageDefaults());
    ASSERT_TRUE(again.load(nullptr));
    EXPECT_EQ(again.texts(),
              QStringList({QStringLiteral("货款"), QStringLiteral("备用金"), QStringLiteral("工资")}));
    EXPECT_FALSE(info->fileExists());

    // Emptied in the data window: the file goes, the defaults come back.
    ASSERT_TRUE(again.removeFile(nullptr));
    EXPECT_FALSE(again.fileExists());
    EXPECT_EQ(again.lines(), TextList::usageDefaults());
}

TEST(TextList, TextsWithQuotesAndCommasRoundTrip) {
    hj::test::ScratchDir dir;
    const QString path = pathIn(dir, "附加信息数据.txt");
    // Lines as the data window writes them, bare lines and a line whose quote never closes.
    writeFile(path, gbk(QStringLiteral("\"a \"\"b\"\", c\"\r\nbare text\r\n\"open\r\n\"\"\r\n")));
    TextList list(path, TextList::moreInfoDefaults());
    ASSERT_TRUE(list.load(nullptr));
    EXPECT_EQ(list.texts(), QStringList({QStringLiteral("a \"b\", c"), QStringLiteral("bare text"),
                                         QStringLiteral("\"open"), QString()}));
    bool added = false;
    ASSERT_TRUE(list.addText(QStringLiteral("\"特\"殊,信息"), &added, nullptr));
    ASSERT_TRUE(list.saveTexts(list.texts(), nullptr));
    TextList again(path, TextList::moreInfoDefaults());
    ASSERT_TRUE(again.load(nullptr));
    EXPECT_EQ(again.texts(), list.texts());
    EXPECT_EQ(again.texts().last(), QStringLiteral("\"特\"殊,信息"));
}

// Half a record left by a killed append is reported at load, not taken as a unit, and
// the next append starts on a line of its own.
TEST(AddressBook, CutLastLineIsReportedAndNeverJoinsTheNextUnit) {
    hj::test::ScratchDir dir;
    const QString path = pathIn(dir, "往来单位.txt");
    writeFile(path, gbk(QStringLiteral("\"甲\",\"1\"\r\n\"乙\",\"2")));
    AddressBook book(path);
    QString error;
    ASSERT_TRUE(book.load(&error));
    EXPECT_EQ(book.count(), 1);
    EXPECT_TRUE(book.loadNotice().contains(QStringLiteral("第2行没有行尾")));
    ASSERT_TRUE(book.append(unitWith(QStringLiteral("丙")), &error));
    AddressBook again(path);
    ASSERT_TRUE(again.load(&error));
    EXPECT_TRUE(again.loadNotice().isEmpty());
    ASSERT_EQ(again.count(), 3);
    EXPECT_EQ(again.unit(2)[UnitField::Name], QStringLiteral("丙"));
}

// One byte that is no GBK must not block every later save of the list: the damaged line
// is named once at load and written back byte for byte; additions are kept.
TEST(TextList, UndecodableBytesAreKeptAndAdditionsSaved) {
    hj::test::ScratchDir dir;
    const QString path = pathIn(dir, "用途.txt");
    const QByteArray damaged = QByteArray("\"\xb7\xd1\xff\"");
    writeFile(path, gbk(QStringLiteral("\"货款\"\r\n")) + damaged + "\r\n");
    TextList list(path, {});
    QString error;
    ASSERT_TRUE(list.load(&error));
    EXPECT_TRUE(list.loadNotice().contains(QStringLiteral("第2行"))) << list.loadNotice().toStdString();
    bool added = false;
    ASSERT_TRUE(list.addText(QStringLiteral("工资"), &added, &error)) << error.toStdString();
    EXPECT_TRUE(added);
    EXPECT_EQ(bytesOf(path),
              gbk(QStringLiteral("\"货款\"\r\n")) + damaged + "\r\n" + gbk(QStringLiteral("\"工资\"\r\n")));
}

// A big file is read in pieces side by side: whatever falls on the edges of the pieces
// (a line longer than a whole piece, a line that begins right at an edge, empty lines, LF
// and CRLF ends, bytes that are no GBK, a cut last line) comes out as reading it whole
// gives it, line numbers included.
TEST(ListFile, BigFileReadsAsWholeReadingGivesIt) {
    hj::test::ScratchDir dir;
    const QString path = pathIn(dir, "往来单位数据.txt");
    QByteArray bytes;
    for (int i = 0; i < 30000; ++i) {
        if (i == 7) {
            bytes += "\"" + QByteArray(700 * 1024, 'x') + "\"\r\n"; // longer than a piece
        } else if (i % 997 == 0) {
            bytes += "\r\n";
        } else if (i % 1499 == 0) {
            bytes += "\"\xb7\xd1\xff\",\x81\r\n"; // no GBK
        } else {
            bytes +=
                gbk(QStringLiteral("\"北京%1华兴科技有限公司\",\"华兴\",\"6222%1\",\"中国银行\"").arg(i)) +
                (i % 3 ? "\r\n" : "\n");
        }
    }
    bytes += gbk(QStringLiteral("\"半行"));
    // Wherever the pieces of up to eight readers begin, empty lines begin there and around.
    for (qsizetype readers = 2; readers <= 8; ++readers) {
        for (qsizetype k = 1; k < readers; ++k) {
            const qsizetype edge = bytes.size() * k / readers;
            for (qsizetype at = edge - 2; at <= edge + 2; ++at) {
                bytes[at] = '\n';
            }
        }
    }
    writeFile(path, bytes);

    const ListFile::ReadResult r = ListFile::read(path);
    QString wholeCut;
    const QStringList whole = hj::platform::TextFile::splitLines(hj::platform::Gbk::decode(bytes), &wholeCut);
    const QList<QByteArray> raw = bytes.split('\n');
    ASSERT_EQ(r.outcome, ListFile::ReadResult::Read);
    EXPECT_EQ(r.lines, whole);
    EXPECT_TRUE(r.notice.contains(QStringLiteral("第%1行没有行尾").arg(whole.size() + 1)));
    EXPECT_TRUE(r.notice.contains(wholeCut));
    QStringList numbers;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        if (whole.at(i).contains(QChar::ReplacementCharacter)) {
            numbers.append(QString::number(i + 1));
            QByteArray line = raw.at(i);
            if (line.endsWith('\r')) {
                line.chop(1);
            }
            EXPECT_EQ(r.rawLines.value(whole.at(i)), line) << i;
        }
    }
    ASSERT_GE(numbers.size(), 20);
    EXPECT_TRUE(r.notice.contains(QStringLiteral("第%1行含有").arg(numbers.join(QStringLiteral("、")))))
        << r.notice.left(300).toStdString();

    // The columns the pages list, made in pieces too, are those of each line.
    const AddressBook::Prepared p = AddressBook::prepare(r);
    ASSERT_EQ(p.names.size(), whole.size());
    for (qsizetype i = 0; i < whole.size(); ++i) {
        ASSERT_EQ(p.names.at(i), hj::platform::CommaText::field(whole.at(i), 0)) << i;
        ASSERT_EQ(p.accounts.at(i), hj::platform::CommaText::field(whole.at(i), 2)) << i;
        ASSERT_EQ(p.banks.at(i), hj::platform::CommaText::field(whole.at(i), 3)) << i;
    }
}

// What is no regular file, and a file past the bound of lists, is unreadable at once: never
// waited on (the reading would hold up the program's end), never read into memory.
TEST(ListFile, WhatIsNoRegularFileOrOverTheBoundIsUnreadableAtOnce) {
    const struct {
        const char* name;
        const char* why;
    } cases[] = {
        {"a FIFO", "不是普通文件"}, {"a link to a device", "不是普通文件"}, {"a huge sparse file", "256 MB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hj::test::ScratchDir dir;
        const QString path = pathIn(dir, "附加信息数据.txt");
        std::unique_ptr<hj::test::FifoInPlace> fifo;
        if (std::string(c.name) == "a FIFO") {
            fifo = std::make_unique<hj::test::FifoInPlace>(path.toStdString());
            ASSERT_TRUE(fifo->made());
        } else if (std::string(c.name) == "a link to a device") {
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), path));
        } else {
            writeFile(path, "\"");
            std::filesystem::resize_file(path.toStdString(), std::uintmax_t(300) << 20);
        }
        const ListFile::ReadResult r = ListFile::read(path);
        EXPECT_EQ(r.outcome, ListFile::ReadResult::Unreadable);
        EXPECT_TRUE(r.why.contains(path)) << r.why.toStdString();
        EXPECT_TRUE(r.why.contains(QString::fromUtf8(c.why))) << r.why.toStdString();
        if (fifo) {
            EXPECT_FALSE(fifo->waitedOn()) << "the reading waited on the pipe";
        }
    }
}

// A reading asked to stop ends at its next step, whatever is left of the file.
TEST(ListFile, AStoppedReadingEndsWithoutTheLines) {
    hj::test::ScratchDir dir;
    const QString path = pathIn(dir, "往来单位数据.txt");
    writeFile(path, QByteArray(4 << 20, 'x'));
    const std::atomic<bool> stop{true};
    const ListFile::ReadResult r = ListFile::read(path, &stop);
    EXPECT_EQ(r.outcome, ListFile::ReadResult::Unreadable);
    EXPECT_TRUE(r.lines.isEmpty());
}

// A list an editor saved as UTF-8 (a clerk adding entries by hand) reads as its text; the
// next write makes the whole file GBK, never GBK lines after UTF-8 ones.
TEST(ListFile, AnEditorsUtf8ListIsReadAsSuchAndWrittenBackWholeAsGbk) {
    const QString text = QStringLiteral("\"货款\"\r\n\"备用金\"\r\n\"差旅费\"\r\n");
    for (const bool mark : {false, true}) {
        SCOPED_TRACE(mark ? "with the mark" : "without the mark");
        hj::test::ScratchDir dir;
        const QString path = pathIn(dir, "用途数据.txt");
        writeFile(path, (mark ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + text.toUtf8());
        TextList usages(path, TextList::usageDefaults());
        QString error;
        ASSERT_TRUE(usages.load(&error)) << error.toStdString();
        EXPECT_TRUE(usages.loadNotice().isEmpty()) << usages.loadNotice().toStdString();
        EXPECT_EQ(usages.texts(),
                  QStringList({QStringLiteral("货款"), QStringLiteral("备用金"), QStringLiteral("差旅费")}));
        bool added = false;
        ASSERT_TRUE(usages.addText(QStringLiteral("工资"), &added, &error)) << error.toStdString();
        EXPECT_TRUE(added);
        EXPECT_EQ(bytesOf(path), gbk(text + QStringLiteral("\"工资\"\r\n")));
        // GBK from now on: the next addition is one line appended.
        ASSERT_TRUE(usages.addText(QStringLiteral("房租"), &added, &error));
        EXPECT_EQ(bytesOf(path), gbk(text + QStringLiteral("\"工资\"\r\n\"房租\"\r\n")));
    }

    // The address book the same way; a character GBK cannot hold is named at once, and the
    // book is never saved with a "?" in its place.
    hj::test::ScratchDir dir;
    const QString path = pathIn(dir, "往来单位数据.txt");
    const QByteArray utf8 =
        QStringLiteral(
            "\"北京华兴科技有限公司\",\"华兴\",\"6222001\",\"中国银行\"\r\n\"咖啡馆☕\",\"\",\"6222002\"\r\n")
            .toUtf8();
    writeFile(path, utf8);
    AddressBook book(path);
    QString error;
    ASSERT_TRUE(book.load(&error));
    EXPECT_EQ(book.count(), 2);
    EXPECT_EQ(hj::platform::CommaText::parse(book.lines().at(0)).at(0),
              QStringLiteral("北京华兴科技有限公司"));
    EXPECT_TRUE(book.loadNotice().contains(path)) << book.loadNotice().toStdString();
    EXPECT_TRUE(book.loadNotice().contains(QStringLiteral("☕"))) << book.loadNotice().toStdString();
    EXPECT_FALSE(book.append(unitWith(QStringLiteral("甲")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("☕"))) << error.toStdString();
    EXPECT_EQ(bytesOf(path), utf8);
}
