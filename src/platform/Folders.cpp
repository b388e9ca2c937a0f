/*
 * Finds the folders the program uses and returns each one ending in "/", so callers can add file
 * names straight on. programDir keeps the executable's folder under a mutex: it is found on first
 * use, or set by setProgramDir. desktopDir reads the XDG user-dirs file through xdgUserDir, falls
 * back to ~/Desktop, and then to the home folder. forceDir makes one folder with mkdir and turns
 * errno into a message in the program's words.
 */
#include "platform/Folders.h"

#include "files/AtomicSave.h"
#include "platform/TextFile.h"

#include <cerrno>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

namespace hj::platform::Folders {

namespace {

// Guards g_programDir, which programDir fills on first use and setProgramDir may replace from any
// thread.
QMutex g_mutex;
QString g_programDir;

// With no QCoreApplication, the /proc/self/exe link is resolved and its last part dropped:
// /opt/x/bin/prog gives /opt/x/bin.
QString executableDir() {
    if (QCoreApplication::instance()) {
        return QCoreApplication::applicationDirPath();
    }
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
}

// The value of one XDG_<NAME>_DIR line, with $HOME expanded; empty when absent.
QString xdgUserDir(const QString& name) {
    // homeDir() already ends in "/", so adding ".config" gives a well-formed path.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty()) {
        config = homeDir() + QStringLiteral(".config");
    }
    // A FIFO in its place is not waited on: the start-up check asks for the desktop.
    QByteArray bytes;
    // Any read failure gives an empty value, which makes desktopDir use its fallback.
    if (!TextFile::readBytes(withSlash(config) + QStringLiteral("user-dirs.dirs"), bytes, nullptr,
                             TextFile::kSettingsFileBound)) {
        return {};
    }
    const QString prefix = QStringLiteral("XDG_%1_DIR=").arg(name);
    QString value;
    // Each matching line overwrites value, so when a name appears twice the last line wins.
    for (const QString& read : TextFile::splitLines(QString::fromUtf8(bytes))) {
        const QString line = read.trimmed();
        if (!line.startsWith(prefix)) {
            continue;
        }
        value = line.mid(prefix.size()).trimmed();
        // Quotes are taken off only when both ends have one, so a lone quote is kept.
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) {
            value = value.mid(1, value.size() - 2);
        }
        // The home folder's trailing slash is cut first, so "$HOME/Desktop" gives
        // "/home/u/Desktop" and not "/home/u//Desktop".
        QString home = homeDir();
        home.chop(1);
        value.replace(QStringLiteral("$HOME"), home);
    }
    return value;
}

} // namespace

QString withSlash(const QString& dir) {
    if (dir.isEmpty() || dir.endsWith(u'/')) {
        return dir;
    }
    return dir + u'/';
}

QString programDir() {
    QMutexLocker lock(&g_mutex);
    // An empty cache means not yet found; if executableDir returns empty, the value stays empty
    // and the next call tries again.
    if (g_programDir.isEmpty()) {
        g_programDir = withSlash(executableDir());
    }
    return g_programDir;
}

void setProgramDir(const QString& dir) {
    QMutexLocker lock(&g_mutex);
    // A relative dir is resolved against the current directory and cleaned before it is stored.
    g_programDir = withSlash(QDir::cleanPath(QDir(dir).absolutePath()));
}

QString tempDir() {
    return withSlash(QDir::cleanPath(QDir::tempPath()));
}

QString homeDir() {
    return withSlash(QDir::cleanPath(QDir::homePath()));
}

QString desktopDir() {
    QString dir = xdgUserDir(QStringLiteral("DESKTOP"));
    if (dir.isEmpty()) {
        dir = homeDir() + QStringLiteral("Desktop");
    }
    // A folder that is configured but missing falls back to the home folder, not to ~/Desktop.
    if (!QFileInfo(dir).isDir()) {
        return homeDir();
    }
    return withSlash(QDir::cleanPath(dir));
}

bool isInside(const QString& folder, const QString& parent) {
    if (parent.isEmpty()) {
        return false;
    }
    // The trailing slash on both paths makes "/a/bc" fall outside "/a/b", because "/a/bc/" does
    // not start with "/a/b/". "/a/b" compared with itself counts as inside.
    const QString f = withSlash(QDir::cleanPath(folder));
    const QString p = withSlash(QDir::cleanPath(parent));
    return f.startsWith(p, Qt::CaseInsensitive);
}

bool forceDir(const QString& dir, QString* error) {
    if (QFileInfo(dir).isDir()) {
        return true;
    }
    // Mode 0777 is trimmed by the process umask. When a parent folder is missing, mkdir fails and
    // the errno text explains why.
    if (::mkdir(QFile::encodeName(dir).constData(), 0777) == 0) {
        return true;
    }
    const int code = errno;
    // EEXIST with a folder now there means someone else made it. EEXIST without one means a file
    // holds that name, which gets its own message.
    if (code == EEXIST && QFileInfo(dir).isDir()) {
        return true; // made meanwhile
    }
    if (error) {
        const QString cause = code == EEXIST ? QStringLiteral("那里已经有一个同名的文件")
                                             : QString::fromStdString(hj::files::systemErrorText(code));
        *error = QStringLiteral("无法创建文件夹“%1”：%2。").arg(QDir::toNativeSeparators(dir), cause);
    }
    return false;
}

} // namespace hj::platform::Folders
