/*
 * Tests the folder helpers with HOME pointed at a scratch folder. It covers how desktopDir picks
 * the desktop from ~/Desktop or user-dirs.dirs and falls back to home, how isInside compares
 * paths, and what withSlash and forceDir return.
 */
#include "platform/Folders.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace Folders = hj::platform::Folders;

namespace {
// Points HOME and XDG_CONFIG_HOME at a scratch folder for one test.
class FakeHome {
public:
    // The old values are saved before HOME is replaced. XDG_CONFIG_HOME is unset so that
    // user-dirs.dirs is looked for under the fake home's .config.
    explicit FakeHome(const hj::test::ScratchDir& dir)
        : m_oldHome(qgetenv("HOME")), m_oldConfig(qgetenv("XDG_CONFIG_HOME")) {
        m_home = QString::fromStdString(dir.path().string());
        qputenv("HOME", m_home.toLocal8Bit());
        qunsetenv("XDG_CONFIG_HOME");
    }
    ~FakeHome() {
        qputenv("HOME", m_oldHome);
        // An empty saved value is restored as unset, so a variable that was set but empty comes
        // back unset.
        if (m_oldConfig.isEmpty()) {
            qunsetenv("XDG_CONFIG_HOME");
        } else {
            qputenv("XDG_CONFIG_HOME", m_oldConfig);
        }
    }
    // Given with a trailing slash because desktopDir results are compared in that form.
    QString home() const { return m_home + u'/'; }
    void writeUserDirs(const QByteArray& text) const {
        QDir(m_home).mkpath(QStringLiteral(".config"));
        QFile f(m_home + QStringLiteral("/.config/user-dirs.dirs"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

private:
    QByteArray m_oldHome, m_oldConfig;
    QString m_home;
};
} // namespace

TEST(Folders, DesktopFromXdgUserDirs) {
    hj::test::ScratchDir dir;
    FakeHome home(dir);
    // No Desktop folder at all: resolves to home.
    EXPECT_EQ(Folders::desktopDir(), home.home());
    // The default ~/Desktop once it exists.
    QDir(home.home()).mkdir(QStringLiteral("Desktop"));
    EXPECT_EQ(Folders::desktopDir(), home.home() + QStringLiteral("Desktop/"));
    // The XDG setting wins, with $HOME expanded and quotes removed.
    QDir(home.home()).mkdir(QStringLiteral("桌面"));
    home.writeUserDirs("# comment\nXDG_DESKTOP_DIR=\"$HOME/\xe6\xa1\x8c\xe9\x9d\xa2\"\n");
    EXPECT_EQ(Folders::desktopDir(), home.home() + QStringLiteral("桌面/"));
    // A configured folder that does not exist resolves to home.
    home.writeUserDirs("XDG_DESKTOP_DIR=\"$HOME/gone\"\n");
    // A configured desktop that is missing falls back to home, not to ~/Desktop, even though
    // ~/Desktop still exists.
    EXPECT_EQ(Folders::desktopDir(), home.home());
}

// Matching ignores case and a missing trailing slash, resolves .. segments, and needs whole
// components, so /tmpfoo is not inside /tmp. An empty parent contains nothing.
TEST(Folders, InsideTable) {
    const struct {
        const char* folder;
        const char* parent;
        bool inside;
    } cases[] = {
        {"/tmp/x/", "/tmp/", true},
        {"/tmp", "/tmp/", true},
        {"/TMP/x", "/tmp", true},
        {"/tmpfoo/x", "/tmp", false},
        {"/home/a/b/../c", "/home/a", true},
        {"/home/ab", "/home/a", false},
        {"/anything", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Folders::isInside(QString::fromUtf8(c.folder), QString::fromUtf8(c.parent)), c.inside)
            << c.folder << " in " << c.parent;
    }
}

TEST(Folders, WithSlashAndForceDir) {
    // An empty path stays empty rather than becoming a lone slash.
    EXPECT_EQ(Folders::withSlash(QString()), QString());
    EXPECT_EQ(Folders::withSlash(QStringLiteral("/a/")), QStringLiteral("/a/"));
    EXPECT_EQ(Folders::withSlash(QStringLiteral("/a")), QStringLiteral("/a/"));
    hj::test::ScratchDir dir;
    const QString base = QString::fromStdString(dir.path().string());
    EXPECT_TRUE(Folders::forceDir(base + QStringLiteral("/票据模版")));
    // A second call on a folder that already exists still reports success.
    EXPECT_TRUE(Folders::forceDir(base + QStringLiteral("/票据模版")));
    EXPECT_FALSE(Folders::forceDir(base + QStringLiteral("/a/b"))); // no parents are made
}
