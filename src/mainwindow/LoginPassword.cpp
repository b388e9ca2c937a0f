/*
 * Derives the stored form of the login password, and checks a typed password against the stored
 * digest once at start-up. It also sets a new password through two prompts and writes its digest
 * under [Main] in the settings file. The prompts come from the caller as a Prompt callable, so no
 * dialog is built here. An empty stored value stands for no password in both check and change.
 */
#include "mainwindow/LoginPassword.h"

#include "digest/Md5.h"
#include "platform/Gbk.h"
#include "platform/IniFile.h"

namespace hj::mainwindow::LoginPassword {

namespace {
const QString kMain = QStringLiteral("Main");
const QString kKey = QStringLiteral("登录密码");
} // namespace

QString digest(const QString& password) {
    QByteArray bytes;
    // The length in UTF-16 units goes in front of the text: "abc" is encoded as "3abc". A failed
    // GBK encoding gives an empty digest.
    if (!hj::platform::Gbk::encode(QString::number(password.size()) + password, bytes)) {
        return {};
    }
    return QString::fromStdString(
        hj::digest::digestToHex(hj::digest::md5OfBuffer(bytes.constData(), std::size_t(bytes.size()))));
}

LoginResult check(const QString& storedDigest, const Prompt& prompt) {
    if (storedDigest.isEmpty()) {
        return LoginResult::NoPassword;
    }
    QString typed;
    if (!prompt(QStringLiteral("请输入登录密码"), typed)) {
        return LoginResult::Cancelled;
    }
    const QString d = digest(typed);
    // An empty digest never counts as a match, even though the stored one is not empty here.
    return !d.isEmpty() && d == storedDigest ? LoginResult::Accepted : LoginResult::Wrong;
}

ChangeResult change(const QString& iniPath, const Prompt& prompt, QString* error) {
    QString first;
    if (!prompt(QStringLiteral("请输入密码"), first)) {
        return ChangeResult::Cancelled;
    }
    QString second;
    if (!prompt(QStringLiteral("请再次输入密码"), second)) {
        return ChangeResult::Cancelled;
    }
    if (first != second) {
        return ChangeResult::Mismatch;
    }
    QString value;
    // An empty password stores an empty value, which check later treats as no password at all.
    if (!first.isEmpty()) {
        QString bad;
        // Checked before digest is taken, so an unencodable password gets a message instead of an
        // empty digest that would silently remove the password.
        if (!hj::platform::Gbk::canEncode(first, &bad)) {
            if (error) {
                *error = hj::platform::Gbk::unencodableMessage(bad);
            }
            return ChangeResult::NotEncodable;
        }
        value = digest(first);
    }
    hj::platform::IniFile ini(iniPath);
    // If writeString fails, save is not tried, and the INI object's error text is reported.
    if (!ini.writeString(kMain, kKey, value) || !ini.save()) {
        if (error) {
            *error = ini.errorString();
        }
        return ChangeResult::WriteFailed;
    }
    return ChangeResult::Saved;
}

QString readStored(const QString& iniPath) {
    return hj::platform::IniFile(iniPath).readString(kMain, kKey);
}

} // namespace hj::mainwindow::LoginPassword
