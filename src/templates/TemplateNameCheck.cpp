/*
 * Decides which template names may be used. checkNewName applies the full rule set to typed names,
 * and isSafeFileName applies a lighter one to names already stored. isReservedName keeps the
 * program's own INI sections out of reach of both. Each refusal builds its message through refuse,
 * which returns false so that a check can end with it.
 */
#include "templates/TemplateNameCheck.h"

#include "platform/Gbk.h"

#include <QFile>

namespace hj::templates::TemplateNameCheck {

namespace {

const QString kRefused = QStringLiteral("输入的名称不合适");

// The characters names never held in the original folder, plus those that would end
// or cut an INI section header or value.
const QString kBadChars = QStringLiteral("\\/:*?<>|\"'[]");

// Longest file name the folder takes, in bytes of the local encoding.
constexpr qsizetype kMaxFileNameBytes = 255;

// Counts ASCII controls below 32, DEL, Unicode control characters and the Unicode line and
// paragraph separators.
bool isControl(QChar c) {
    return c.unicode() < 32 || c.unicode() == 127 || c.category() == QChar::Other_Control ||
           c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph;
}

bool refuse(QString& message, const QString& why) {
    message = kRefused + QStringLiteral("：") + why;
    return false;
}

} // namespace

bool isReservedName(const QString& name) {
    const QString n = name.trimmed();
    // The name is trimmed before comparing, so " main " is reserved too.
    for (const char* reserved : {"Main", "模版列表", "显示隐藏列"}) {
        if (n.compare(QString::fromUtf8(reserved), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

bool isSafeFileName(const QString& name) {
    // Tests the name untrimmed and refuses ".." anywhere in it, so "a..b" fails as well.
    if (name.trimmed().isEmpty() || name.contains(u'/') || name.contains(u'\\') ||
        name.contains(QLatin1String(".."))) {
        return false;
    }
    for (QChar c : name) {
        if (isControl(c)) {
            return false;
        }
    }
    return true;
}

QString unsafeNameMessage(const QString& name) {
    return QStringLiteral("模版名称“%1”不能用作文件名，请在打印设置中更改该模版的名称。").arg(name);
}

bool checkNewName(const QString& typed, const QStringList& existing, QString& name, QString& message) {
    const QString n = typed.trimmed();
    if (n.isEmpty()) {
        return refuse(message, QStringLiteral("名称不能为空。"));
    }
    // The first bad character ends the check, so only one message is ever given.
    for (QChar c : n) {
        if (isControl(c)) {
            return refuse(message, QStringLiteral("名称中不能有控制字符或换行。"));
        }
        if (kBadChars.contains(c)) {
            return refuse(message, QStringLiteral("名称中不能有下列字符：\\ / : * ? < > | \" ' [ ]"));
        }
    }
    if (n.contains(QLatin1String(".."))) {
        return refuse(message, QStringLiteral("名称中不能有“..”。"));
    }
    if (isReservedName(n)) {
        return refuse(message, QStringLiteral("“%1”是本软件设置文件中保留的名称。").arg(n));
    }
    QString bad;
    if (!hj::platform::Gbk::canEncode(n, &bad)) {
        return refuse(message, hj::platform::Gbk::unencodableMessage(bad));
    }
    // The length counts the ".set" suffix in bytes of QFile's local file-name encoding. A name of
    // multibyte characters can therefore fail well under 255 characters.
    if (QFile::encodeName(n + QStringLiteral(".set")).size() > kMaxFileNameBytes) {
        return refuse(message, QStringLiteral("名称太长。"));
    }
    for (const QString& e : existing) {
        // Stored names are trimmed before comparing, as the typed name was.
        if (e.trimmed().compare(n, Qt::CaseInsensitive) == 0) {
            return refuse(message, QStringLiteral("已经有名为“%1”的模版。").arg(e.trimmed()));
        }
    }
    name = n;
    message.clear();
    return true;
}

} // namespace hj::templates::TemplateNameCheck
