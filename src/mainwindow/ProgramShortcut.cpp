#include "mainwindow/ProgramShortcut.h"

#include "platform/Folders.h"
#include "platform/TextFile.h"

#include <QFile>
#include <QFileInfo>

namespace hj::mainwindow {

namespace {
// Quoting of one Exec argument by the desktop-entry rules: in double quotes, with
// ", `, $ and \ escaped, the backslashes doubled again for the string escape level.
QString quoteExecArgument(const QString& arg) {
    QString quoted;
    for (QChar c : arg) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
            quoted += u'\\';
        }
        quoted += c;
    }
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    // A literal percent sign is doubled: single ones are field codes.
    quoted.replace(QStringLiteral("%"), QStringLiteral("%%"));
    return u'"' + quoted + u'"';
}

// Values may not hold line breaks.
QString oneLine(QString text) {
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}
} // namespace

bool createProgramShortcut(const QString& desktopFolder, const QString& program, const QString& name,
                           const QString& description, QString* created, QString* error) {
    const QString base = hj::platform::Folders::withSlash(desktopFolder) + name;
    QString path = base + QStringLiteral(".desktop");
    for (int n = 1; QFileInfo::exists(path); ++n) {
        path = base + QStringLiteral("(%1).desktop").arg(n);
    }
    const QFileInfo target(program);
    const QString text =
        QStringLiteral("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=%1\n"
                       "Comment=%2\n"
                       "Exec=%3\n"
                       "Path=%4\n"
                       "Terminal=false\n")
            .arg(oneLine(name), oneLine(description), quoteExecArgument(target.absoluteFilePath()),
                 oneLine(target.absolutePath()));
    // Desktop entries are UTF-8 by their format, unlike the program's own files.
    if (!hj::platform::TextFile::saveBytes(path, text.toUtf8(), error)) {
        return false;
    }
    // Desktops start only launchers marked executable.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    if (created) {
        *created = path;
    }
    return true;
}

} // namespace hj::mainwindow
