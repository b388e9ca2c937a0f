/*
 * Keeps a list of text lines backed by a file, with built-in defaults for when the file does not
 * exist yet. load reads the file; a missing file gives the defaults in memory and writes nothing.
 * The first append to a missing file writes the whole list, and after that each append adds one
 * line. When the path cannot be read, load fails with an error and marks the list blocked; the
 * list is then empty, and append and saveAll are refused without touching the path.
 */
#include "mainwindow/ListFile.h"
#include "platform/TextFile.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using hj::mainwindow::ListFile;
namespace TextFile = hj::platform::TextFile;

namespace {
const QStringList kDefaults = {QStringLiteral("货款"), QStringLiteral("备用金")};

// A read failure is reported as a test failure, but whatever lines were read are still returned.
QStringList readBack(const QString& path) {
    QStringList lines;
    EXPECT_TRUE(TextFile::readLines(path, lines, nullptr));
    return lines;
}
} // namespace

TEST(ListFile, MissingFileGivesDefaultsAndWritesNothing) {
    hj::test::ScratchDir dir;
    const QString path = QString::fromStdString(dir.file("用途数据.txt"));
    ListFile list(path, kDefaults);
    ASSERT_TRUE(list.load(nullptr));
    EXPECT_EQ(list.lines(), kDefaults);
    EXPECT_FALSE(list.isOnDisk());
    EXPECT_FALSE(QFile::exists(path));
}

TEST(ListFile, FirstAppendToAMissingFileWritesTheWholeList) {
    hj::test::ScratchDir dir;
    const QString path = QString::fromStdString(dir.file("用途数据.txt"));
    ListFile list(path, kDefaults);
    ASSERT_TRUE(list.load(nullptr));
    ASSERT_TRUE(list.append(QStringLiteral("差旅费"), nullptr));
    const QStringList expected = {QStringLiteral("货款"), QStringLiteral("备用金"), QStringLiteral("差旅费")};
    EXPECT_EQ(readBack(path), expected);
    EXPECT_EQ(list.lines(), expected);
    // Later appends add one line.
    ASSERT_TRUE(list.append(QStringLiteral("工资"), nullptr));
    EXPECT_EQ(readBack(path).size(), 4);
    // The file reads back as the memory holds it.
    ListFile again(path, kDefaults);
    ASSERT_TRUE(again.load(nullptr));
    EXPECT_EQ(again.lines(), list.lines());
}

TEST(ListFile, ExistingFileIsAppendedNotRewritten) {
    hj::test::ScratchDir dir;
    const QString path = QString::fromStdString(dir.file("用途数据.txt"));
    // Since the file already exists, the defaults are never used and the new line goes after the
    // file's own line.
    ASSERT_TRUE(TextFile::saveLines(path, {QStringLiteral("租金")}, nullptr));
    ListFile list(path, kDefaults);
    ASSERT_TRUE(list.load(nullptr));
    EXPECT_EQ(list.lines(), QStringList({QStringLiteral("租金")}));
    ASSERT_TRUE(list.append(QStringLiteral("货款"), nullptr));
    EXPECT_EQ(readBack(path), QStringList({QStringLiteral("租金"), QStringLiteral("货款")}));
}

TEST(ListFile, UnreadableFileIsReportedAndNeverWritten) {
    hj::test::ScratchDir dir;
    // A folder in place of the file cannot be read (running as root defeats modes).
    const QString path = QString::fromStdString(dir.file("往来单位数据.txt"));
    // A folder at the file's path makes reading fail whatever the permissions are.
    ASSERT_TRUE(QDir().mkdir(path));
    ListFile list(path, kDefaults);
    QString error;
    EXPECT_FALSE(list.load(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(list.isBlocked());
    EXPECT_TRUE(list.lines().isEmpty());

    error.clear();
    EXPECT_FALSE(list.append(QStringLiteral("x"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(list.saveAll({QStringLiteral("x")}, &error));
    // The refused writes leave the folder in place.
    EXPECT_TRUE(QFileInfo(path).isDir());
}
