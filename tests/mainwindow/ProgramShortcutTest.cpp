/*
 * Creates the same launcher three times in one scratch desktop folder and expects numbered
 * .desktop names, not overwrites. It then checks the first file's Exec and Name lines and its
 * executable bit.
 */
#include "mainwindow/ProgramShortcut.h"
#include "support/ScratchDir.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using hj::mainwindow::createProgramShortcut;

TEST(ProgramShortcut, LaunchersAreNumberedAndQuoted) {
    hj::test::ScratchDir dir;
    const QString desktop = QString::fromStdString(dir.path().string());
    const QString program = QStringLiteral("/opt/衡笺 \"票据\"/$HOME%1/Brevanta");
    QStringList made;
    for (int i = 0; i < 3; ++i) {
        QString created;
        ASSERT_TRUE(createProgramShortcut(desktop, program, QStringLiteral("衡笺 V8.8"),
                                          QStringLiteral("说明"), &created, nullptr));
        made.append(QFileInfo(created).fileName());
    }
    EXPECT_EQ(made, QStringList({QStringLiteral("衡笺 V8.8.desktop"), QStringLiteral("衡笺 V8.8(1).desktop"),
                                 QStringLiteral("衡笺 V8.8(2).desktop")}));
    QFile f(desktop + QStringLiteral("/衡笺 V8.8.desktop"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // Inside the quoted Exec path, each double quote and the dollar sign get two backslashes and
    // the percent sign is doubled. The %1 in the program path is literal text, not an argument
    // placeholder.
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"/opt/衡笺 \\\\\"票据\\\\\"/\\\\$HOME%%1/Brevanta\"\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Name=衡笺 V8.8\n")));
    EXPECT_TRUE(QFileInfo(f).isExecutable());
}
