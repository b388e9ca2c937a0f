/*
 * Exercises the desktop-entry writer: how execValue quotes program paths and escapeValue escapes
 * other values, how create numbers names already taken, and its error on a missing folder. When
 * gio is installed, an end-to-end launch shows that GLib parses the quoted Exec back to the exact
 * target and starts it in the target's folder.
 */
#include "platform/DesktopShortcut.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

namespace DesktopShortcut = hj::platform::DesktopShortcut;

namespace {

// Returns an empty string when the file cannot be opened, so a missing marker shows up as a
// content mismatch.
QString readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

// Each path is wrapped in double quotes. A quote, dollar, backtick or backslash is preceded by one
// backslash, which the value escaping then doubles: /a"b becomes "/a, two backslashes, then "b". A
// percent sign becomes %%, and a newline becomes the two characters \n.
TEST(DesktopShortcut, ExecQuoting) {
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/opt/衡笺/Brevanta", "\"/opt/衡笺/Brevanta\""},
        {"/a b/c", "\"/a b/c\""},
        {"/a\"b", "\"/a\\\\\"b\""},
        {"/a$b`c", "\"/a\\\\$b\\\\`c\""},
        {"/a\\b", "\"/a\\\\\\\\b\""},
        {"/100%/x", "\"/100%%/x\""},
        {"/a\nb", "\"/a\\nb\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DesktopShortcut::execValue(QString::fromUtf8(c.path)), QString::fromUtf8(c.exec)) << c.path;
    }
    EXPECT_EQ(DesktopShortcut::escapeValue(QStringLiteral(" a\\b\tc")), QStringLiteral("\\sa\\\\b\\tc"));
}

TEST(DesktopShortcut, NumbersTakenNames) {
    hj::test::ScratchDir dir;
    const QString root = QString::fromStdString(dir.path().string());
    // The link is given without an extension. create appends .desktop and, when that name is
    // taken, tries (1), (2) and so on, each time setting the owner execute bit.
    const QString link = root + QStringLiteral("/衡笺通用票据打印软件");
    QStringList created;
    for (int i = 0; i < 3; ++i) {
        QString path;
        QString error;
        ASSERT_TRUE(DesktopShortcut::create(QStringLiteral("/opt/hj/Brevanta"), link,
                                            QStringLiteral("票据打印"), &path, &error))
            << error.toStdString();
        created.append(QFileInfo(path).fileName());
        EXPECT_TRUE(QFileInfo(path).permissions() & QFileDevice::ExeOwner);
    }
    EXPECT_EQ(created, (QStringList{QStringLiteral("衡笺通用票据打印软件.desktop"),
                                    QStringLiteral("衡笺通用票据打印软件(1).desktop"),
                                    QStringLiteral("衡笺通用票据打印软件(2).desktop")}));
    // Path is the target's own folder, /opt/hj; the gio test below relies on this as the working
    // folder. The file holds exactly these lines and nothing else.
    EXPECT_EQ(readAll(link + QStringLiteral(".desktop")),
              QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\nName=衡笺通用票据打印软件\n"
                             "Comment=票据打印\nExec=\"/opt/hj/Brevanta\"\nPath=/opt/hj\nTerminal=false\n"));

    QString error;
    // A link in a folder that does not exist fails. nullptr is accepted for the created path, and
    // an error text is still filled in.
    EXPECT_FALSE(DesktopShortcut::create(QStringLiteral("/opt/hj/Brevanta"),
                                         root + QStringLiteral("/no/such/x"), QString(), nullptr, &error));
    EXPECT_FALSE(error.isEmpty());
}

// GLib reads the entry and starts the target: the quoting holds for a folder name full
// of characters the Exec rules reserve, and the working folder is the target's.
TEST(DesktopShortcut, LaunchedByGio) {
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty()) {
        GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
    }
    hj::test::ScratchDir dir;
    const QString root = QString::fromStdString(dir.path().string());
    // The folder name holds a blank, $, a double quote, a backtick, a backslash, a single quote, a
    // semicolon and parentheses, so any quoting slip would split or alter the path gio runs.
    const QString folder = root + QStringLiteral("/程序 a$b\"c`d\\e'f;(g)");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString marker = root + QStringLiteral("/marker.txt");
    const QString target = folder + QStringLiteral("/run me.sh");
    {
        QFile script(target);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script writes $0 and $PWD under a temporary name and then renames it, so the polling
        // loop below never reads a half-written marker.
        script.write(
            QStringLiteral("#!/bin/sh\nprintf '%s\\n%s\\n' \"$0\" \"$PWD\" > '%1.tmp'\nmv '%1.tmp' '%1'\n")
                .arg(marker)
                .toUtf8());
    }
    QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner);
    QString path;
    ASSERT_TRUE(
        DesktopShortcut::create(target, root + QStringLiteral("/启动"), QStringLiteral("说明"), &path));

    QProcess launch;
    launch.start(gio, {QStringLiteral("launch"), path});
    ASSERT_TRUE(launch.waitForFinished(20000));
    ASSERT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();
    // gio launch can return before the script has run, so the marker is polled for up to twenty
    // seconds.
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(marker) && timer.elapsed() < 20000) {
        QThread::msleep(50);
    }
    // $0 matching the target shows the Exec path came through intact; $PWD matching the folder
    // shows Path set the working folder.
    EXPECT_EQ(readAll(marker), target + u'\n' + folder + u'\n');
}
