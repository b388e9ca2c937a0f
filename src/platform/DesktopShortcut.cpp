/*
 * Builds freedesktop desktop-entry files and writes them to disk. create picks a free file name,
 * fills the entry with escapeValue for plain string values and execValue for the Exec line, saves
 * it through TextFile::saveBytes, and then adds execute permission. execValue applies the Exec
 * quoting first and the string escapes last, so each backslash it adds is doubled once more.
 */
#include "platform/DesktopShortcut.h"

#include "platform/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace hj::platform::DesktopShortcut {

// Copies the text one character at a time, putting an escape in place of each special character:
// "a\b" becomes "a\\b", " x" becomes "\sx", and "x y" is left as it is.
QString escapeValue(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        // Only index 0 gets "\s"; inner blanks are safe, so they stay plain.
        case u' ':
            // Blanks around "=" are dropped by readers: keep a leading one.
            out += (i == 0) ? QLatin1String("\\s") : QLatin1String(" ");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Traced for the path /a$b: the loop gives "/a\$b" inside double quotes, there is no "%" to
// double, and escapeValue then turns that one backslash into two.
QString execValue(const QString& path) {
    QString quoted = QStringLiteral("\"");
    for (QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
            quoted += u'\\';
        }
        quoted += c;
    }
    quoted += u'"';
    // Field codes start with "%": a literal one is doubled.
    quoted.replace(u'%', QLatin1String("%%"));
    // The quoted argument is itself a string value; the string escapes come on top (it
    // starts with the quote, so no leading blank needs one).
    return escapeValue(quoted);
}

bool create(const QString& targetFile, const QString& linkPath, const QString& description,
            QString* createdPath, QString* error) {
    // Taking off ".desktop" makes "Foo" and "Foo.desktop" both give Foo.desktop, and the Name
    // value is the base's file name without the suffix.
    QString base = linkPath;
    if (base.endsWith(QLatin1String(".desktop"))) {
        base.chop(8);
    }
    QString path = base + QStringLiteral(".desktop");
    // When Foo.desktop and Foo(1).desktop already exist, the loop stops at Foo(2).desktop.
    for (int n = 1; QFileInfo::exists(path); ++n) {
        path = base + QStringLiteral("(%1).desktop").arg(n);
    }
    const QFileInfo target(targetFile);
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Version=1.0\n"
                                        "Name=%1\n"
                                        "Comment=%2\n"
                                        "Exec=%3\n"
                                        "Path=%4\n"
                                        "Terminal=false\n")
                             .arg(escapeValue(QFileInfo(base).fileName()), escapeValue(description),
                                  execValue(target.absoluteFilePath()), escapeValue(target.absolutePath()));
    // When the save fails, the message comes from TextFile and no permission change is made.
    if (!TextFile::saveBytes(path, text.toUtf8(), error)) {
        return false;
    }
    // The execute bits are added to the permissions the file already has, not put in their place.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    if (createdPath) {
        *createdPath = path;
    }
    return true;
}

} // namespace hj::platform::DesktopShortcut
