#include "platform/TextFile.h"
#include "platform/Gbk.h"
#include "support/FaultyDisk.h"
#include "support/FifoInPlace.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace TextFile = hj::platform::TextFile;

namespace {
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}
QString fixture(const char* name) {
    return QString::fromStdString((hj::test::fixtureDir("platform") / name).string());
}
} // namespace

TEST(TextFile, ReadsCrLfAndLfAndInvalidBytes) {
    QStringList lines;
    ASSERT_TRUE(TextFile::readLines(fixture("lf-lines.txt"), lines, nullptr));
    EXPECT_EQ(lines,
              QStringList({QStringLiteral("第一行"), QStringLiteral("第二行"), QStringLiteral("第三行")}));
    ASSERT_TRUE(TextFile::readLines(fixture("invalid-bytes.txt"), lines, nullptr));
    EXPECT_EQ(lines, QStringList({QStringLiteral("ok\uFFFD"), QStringLiteral("\uFFFD\u3000end")}));
    EXPECT_EQ(TextFile::splitLines(QStringLiteral("a\r\n\r\nb\r\n")),
              QStringList({QStringLiteral("a"), QString(), QStringLiteral("b")}));
}

// The settings, templates, logs and task files are read through readBytes on the GUI
// thread: a FIFO, a folder or a device in a file's place is refused at once and named.
TEST(TextFile, WhatIsNoRegularFileIsRefusedAtOnceAndNamed) {
    const struct {
        const char* name;
        const char* file;
    } cases[] = {{"a FIFO", "Brevanta.ini"},
                 {"a folder", "票据模版/支票类模版.set"},
                 {"a link to a device", "用途.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hj::test::ScratchDir dir;
        std::filesystem::create_directory(dir.path() / "票据模版");
        const std::string path = dir.file(c.file);
        std::unique_ptr<hj::test::FifoInPlace> fifo;
        if (std::string(c.name) == "a FIFO") {
            fifo = std::make_unique<hj::test::FifoInPlace>(path);
            ASSERT_TRUE(fifo->made());
        } else if (std::string(c.name) == "a folder") {
            std::filesystem::create_directory(path);
        } else {
            std::filesystem::create_symlink("/dev/null", path);
        }
        const QString name = QString::fromStdString(path);
        QByteArray bytes;
        QString error;
        EXPECT_FALSE(TextFile::readBytes(name, bytes, &error));
        EXPECT_TRUE(error.contains(name)) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("不是普通文件"))) << error.toStdString();
        QStringList lines;
        EXPECT_FALSE(TextFile::readLines(name, lines, &error));
        if (fifo) {
            EXPECT_FALSE(fifo->waitedOn()) << "a reader waited on the pipe";
        }
    }
}

TEST(TextFile, SaveLinesWritesGbkWithCrLfAndReplacesWhole) {
    hj::test::ScratchDir dir;
    const QString path = QString::fromStdString(dir.file("list.txt"));
    ASSERT_TRUE(TextFile::saveLines(path, {QStringLiteral("甲,乙"), QStringLiteral("丙")}, nullptr));
    EXPECT_EQ(fileBytes(path), QByteArray("\xbc\xd7,\xd2\xd2\r\n\xb1\xfb\r\n"));
    ASSERT_TRUE(TextFile::saveLines(path, {QStringLiteral("x")}, nullptr));
    EXPECT_EQ(fileBytes(path), QByteArray("x\r\n"));
    // No temporary file is left behind.
    EXPECT_EQ(QDir(QString::fromStdString(dir.path().string())).entryList(QDir::Files).size(), 1);
}

TEST(TextFile, RefusedSaveLeavesOldFile) {
    hj::test::ScratchDir dir;
    const QString path = QString::fromStdString(dir.file("list.txt"));
    ASSERT_TRUE(TextFile::saveLines(path, {QStringLiteral("旧内容")}, nullptr));
    const QByteArray before = fileBytes(path);
    QString error;
    EXPECT_FALSE(TextFile::saveLines(path, {QStringLiteral("新"), QStringLiteral("😀")}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("😀")));
    EXPECT_EQ(fileBytes(path), before);
    // A folder that does not exist: an error naming the file, nothing created.
    const QString missing = QString::fromStdString(dir.file("no/such/list.txt"));
    EXPECT_FALSE(TextFile::saveLines(missing, {QStringLiteral("x")}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("list.txt")));
}

TEST(TextFile, AppendLineAddsWholeLines) {
    hj::test::ScratchDir dir;
    const QString path = QString::fromStdString(dir.file("log.txt"));
    ASSERT_TRUE(TextFile::appendLine(path, QStringLiteral("\"一\",\"1\""), nullptr));
    ASSERT_TRUE(TextFile::appendLine(path, QStringLiteral("\"二\",\"2\""), nullptr));
    QStringList lines;
    ASSERT_TRUE(TextFile::readLines(path, lines, nullptr));
    EXPECT_EQ(lines, QStringList({QStringLiteral("\"一\",\"1\""), QStringLiteral("\"二\",\"2\"")}));
    EXPECT_TRUE(fileBytes(path).endsWith("\r\n"));
    QString error;
    EXPECT_FALSE(TextFile::appendLine(path, QStringLiteral("한"), &error));
    ASSERT_TRUE(TextFile::readLines(path, lines, nullptr));
    EXPECT_EQ(lines.size(), 2);
}

// A kill in the middle of an append leaves half a line without its end: the next append
// must not glue its record onto it, and a reader must not take the half line as a line.
TEST(TextFile, AppendAfterACutLineStartsANewLine) {
    hj::test::ScratchDir dir;
    const QString path = QString::fromStdString(dir.file("log.txt"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\"a\",\"1\"\r\n\"b\",\"2");
    }
    ASSERT_TRUE(TextFile::appendLine(path, QStringLiteral("\"c\",\"3\""), nullptr));
    EXPECT_EQ(fileBytes(path), QByteArray("\"a\",\"1\"\r\n\"b\",\"2\r\n\"c\",\"3\"\r\n"));
    ASSERT_TRUE(TextFile::appendLine(path, QStringLiteral("d"), nullptr));
    EXPECT_EQ(fileBytes(path), QByteArray("\"a\",\"1\"\r\n\"b\",\"2\r\n\"c\",\"3\"\r\nd\r\n"));

    QString cut;
    EXPECT_EQ(TextFile::splitLines(QStringLiteral("x\r\ny"), &cut), QStringList({QStringLiteral("x")}));
    EXPECT_EQ(cut, QStringLiteral("y"));
    cut.clear();
    EXPECT_EQ(TextFile::splitLines(QStringLiteral("x\r\ny\r\n"), &cut),
              QStringList({QStringLiteral("x"), QStringLiteral("y")}));
    EXPECT_TRUE(cut.isEmpty());
}

namespace {

using hj::test::FaultyDisk;

QString onDisk(const FaultyDisk& disk, const char* name) {
    return QString::fromStdString(disk.path()) + u'/' + QString::fromUtf8(name);
}

// What a failed save must leave: the message naming the file and saying why, and the old
// bytes.
void expectRefused(const QString& path, const QString& error, const char* why, const QByteArray& before) {
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(path))) << error.toStdString();
    EXPECT_TRUE(error.contains(QString::fromUtf8(why))) << error.toStdString();
    if (before.isNull()) {
        EXPECT_FALSE(QFile::exists(path)) << "a file made for the save is gone again";
    } else {
        EXPECT_EQ(fileBytes(path), before);
    }
}

} // namespace

// The faulty disk is made the way asked for: the shim when the run asks for it (the
// ".shim" copies of the tests), otherwise a real filesystem where the process may mount.
TEST(TextFileOnAFaultyDisk, TheDiskIsMadeTheWayAsked) {
    const char* asked = std::getenv("HJ_FAULTY_DISK");
    const std::string method = FaultyDisk::method();
    if (asked && std::string(asked) == "shim") {
        EXPECT_EQ(method, "shim");
    } else {
        EXPECT_TRUE(method == "tmpfs" || method == "shim") << method;
    }
    FaultyDisk disk;
    EXPECT_TRUE(QFileInfo(QString::fromStdString(disk.path())).isDir());
}

// A full or read-only disk: every save and append says which file it could not write and
// why, and the file keeps its old content (a buffered save used to report success over an
// empty file).
TEST(TextFileOnAFaultyDisk, SavesAndAppendsKeepTheOldFileAndSayWhy) {
    const struct {
        const char* name;
        FaultyDisk::Fault fault;
        const char* why;
    } disks[] = {
        {"full", FaultyDisk::Fault::Full, "磁盘空间不足"},
        {"read-only", FaultyDisk::Fault::ReadOnly, "磁盘是只读的"},
    };
    // The old file ends on a block boundary: the appended line needs a block of its own,
    // as it would on a disk that is full to the last block.
    const QByteArray old = QByteArray(4094, 'x') + "\r\n";
    for (const auto& d : disks) {
        SCOPED_TRACE(d.name);
        FaultyDisk disk;
        const QString saved = onDisk(disk, "往来单位数据.txt");
        const QString appended = onDisk(disk, "支票类模版2024.txt");
        ASSERT_TRUE(TextFile::saveBytes(saved, old, nullptr));
        ASSERT_TRUE(TextFile::saveBytes(appended, old, nullptr));
        disk.fail(d.fault);

        QString error;
        EXPECT_FALSE(TextFile::saveLines(saved, {QStringLiteral("新的内容")}, &error));
        expectRefused(saved, error, d.why, old);
        EXPECT_TRUE(error.contains(QStringLiteral("原文件保持不变"))) << error.toStdString();

        error.clear();
        EXPECT_FALSE(TextFile::appendLine(appended, QStringLiteral("\"新的一行\""), &error));
        expectRefused(appended, error, d.why, old);

        error.clear();
        const QString fresh = onDisk(disk, "新模版.set");
        EXPECT_FALSE(TextFile::saveBytes(fresh, "a\r\n", &error));
        expectRefused(fresh, error, d.why, QByteArray());

        error.clear();
        const QString freshLog = onDisk(disk, "新模版2024.txt");
        EXPECT_FALSE(TextFile::appendLine(freshLog, QStringLiteral("a"), &error));
        expectRefused(freshLog, error, d.why, QByteArray());

        // No temporary file is left beside them.
        QStringList left = QDir(QString::fromStdString(disk.path())).entryList(QDir::Files | QDir::Hidden);
        left.removeAll(QStringLiteral(".filler"));
        left.sort();
        EXPECT_EQ(left, QStringList({QFileInfo(saved).fileName(), QFileInfo(appended).fileName()}));

        disk.heal();
        EXPECT_TRUE(TextFile::saveLines(saved, {QStringLiteral("新的内容")}, nullptr)) << "room again";
        EXPECT_TRUE(TextFile::appendLine(appended, QStringLiteral("b"), nullptr));
    }
}

// A vanished folder and a folder standing in the file's place: refused with the file's
// name and the reason; nothing of the old folder content is touched.
TEST(TextFile, AFileThatCannotBeWrittenIsNamedWithTheReason) {
    hj::test::ScratchDir dir;
    const QString folder = QString::fromStdString(dir.file("folder"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString inFolder = folder + QStringLiteral("/用途数据.txt");
    ASSERT_TRUE(QDir().mkdir(inFolder));
    const QString vanished = QString::fromStdString(dir.file("gone/批打数据/支票类模版.tsk"));
    const struct {
        QString path;
        const char* why;
    } cases[] = {
        {vanished, "文件夹不存在"},
        {inFolder, "同名的文件夹已经存在"},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(TextFile::saveBytes(c.path, "x\r\n", &error));
        EXPECT_TRUE(error.contains(QDir::toNativeSeparators(c.path))) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.why))) << error.toStdString();
        error.clear();
        EXPECT_FALSE(TextFile::appendLine(c.path, QStringLiteral("x"), &error));
        EXPECT_TRUE(error.contains(QDir::toNativeSeparators(c.path))) << error.toStdString();
    }
    EXPECT_TRUE(QFileInfo(inFolder).isDir());
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({QStringLiteral("用途数据.txt")}));
}

namespace {
int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}
} // namespace

// One rule for every data file the program writes, whole or by lines: a new file follows
// the umask (0644 under the usual 022, 0600 under 077), a file that exists keeps its mode.
TEST(TextFile, NewFilesFollowTheUmaskAndOldOnesKeepTheirMode) {
    hj::test::ScratchDir dir;
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        const mode_t old = ::umask(mask);
        const QString saved = QString::fromStdString(dir.file("saved" + std::to_string(mask)));
        const QString appended = QString::fromStdString(dir.file("appended" + std::to_string(mask)));
        ASSERT_TRUE(TextFile::saveBytes(saved, "a\r\n", nullptr));
        ASSERT_TRUE(TextFile::appendLine(appended, QStringLiteral("a"), nullptr));
        ::umask(old);
        EXPECT_EQ(modeOf(saved), int(0666 & ~mask));
        EXPECT_EQ(modeOf(appended), int(0666 & ~mask));
        ASSERT_EQ(::chmod(QFile::encodeName(saved).constData(), 0640), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(appended).constData(), 0640), 0);
        ASSERT_TRUE(TextFile::saveBytes(saved, "b\r\n", nullptr));
        ASSERT_TRUE(TextFile::appendLine(appended, QStringLiteral("b"), nullptr));
        EXPECT_EQ(modeOf(saved), 0640);
        EXPECT_EQ(modeOf(appended), 0640);
    }
}

// A settings file kept elsewhere through a link stays linked: the file it points to is
// replaced, the link stays.
TEST(TextFile, SavingThroughALinkReplacesItsTarget) {
    hj::test::ScratchDir dir;
    const QString target = QString::fromStdString(dir.file("real.ini"));
    const QString link = QString::fromStdString(dir.file("Brevanta.ini"));
    ASSERT_TRUE(TextFile::saveBytes(target, "old\r\n", nullptr));
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(TextFile::saveBytes(link, "new\r\n", nullptr));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(fileBytes(target), QByteArray("new\r\n"));
}

// Every own file has a bound far above any real one: one over it (here huge and sparse,
// taking no disk) is refused with its name, its size and the bound, before it is read.
TEST(TextFile, AFileOverItsBoundIsRefusedBeforeItIsRead) {
    const struct {
        qint64 size;
        qint64 bound;
        const char* sizeText;
        const char* boundText;
    } cases[] = {
        {(qint64(8) << 20) + 1, TextFile::kSettingsFileBound, "8.1 MB", "8 MB"},
        {qint64(300) << 20, TextFile::kSettingsFileBound, "300 MB", "8 MB"},
        {qint64(3) << 30, TextFile::kListFileBound, "3072 MB", "256 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sizeText);
        hj::test::ScratchDir dir;
        const std::string file = dir.file("往来单位数据.txt");
        { std::ofstream(file).put('"'); }
        std::filesystem::resize_file(file, std::uintmax_t(c.size));
        const QString path = QString::fromStdString(file);
        QByteArray bytes = "left alone";
        QString error;
        EXPECT_FALSE(TextFile::readBytes(path, bytes, &error, c.bound));
        EXPECT_EQ(bytes, QByteArray("left alone"));
        for (const QString& part : {path, QString::fromUtf8(c.sizeText), QString::fromUtf8(c.boundText)}) {
            EXPECT_TRUE(error.contains(part)) << error.toStdString();
        }
    }
    // One at its bound is read.
    hj::test::ScratchDir dir;
    const std::string file = dir.file("Brevanta.ini");
    { std::ofstream(file).put('['); }
    std::filesystem::resize_file(file, std::uintmax_t(TextFile::kSettingsFileBound));
    QByteArray bytes;
    EXPECT_TRUE(
        TextFile::readBytes(QString::fromStdString(file), bytes, nullptr, TextFile::kSettingsFileBound));
    EXPECT_EQ(bytes.size(), TextFile::kSettingsFileBound);
}

// A word list an editor saved as UTF-8 (with or without the mark) reads as its text.
TEST(TextFile, ReadLinesTakesAnEditorsUtf8File) {
    const QString text = QStringLiteral("\"书籍\"\r\n\"样品\"\r\n合同\r\n");
    for (const QByteArray& bytes : {text.toUtf8(), QByteArray("\xEF\xBB\xBF") + text.toUtf8()}) {
        hj::test::ScratchDir dir;
        const QString path = QString::fromStdString(dir.file("信函物品.txt"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        QStringList lines;
        ASSERT_TRUE(TextFile::readLines(path, lines, nullptr));
        EXPECT_EQ(lines, QStringList({QStringLiteral("\"书籍\""), QStringLiteral("\"样品\""),
                                      QStringLiteral("合同")}));
    }
}
