#include "platform/TextFile.h"
#include "platform/Gbk.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <filesystem>
#include <gtest/gtest.h>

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
