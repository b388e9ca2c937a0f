#pragma once

#include <QString>
#include <functional>

namespace hj::mainwindow {

// The login password is stored in Brevanta.ini [Main] 登录密码 as the MD5 (32 lower-case
// hex digits) of the GBK bytes of the password's length in characters (UTF-16 units,
// decimal) followed by the password. An empty stored value means no password.
namespace LoginPassword {

// The stored form of a password; empty when the password holds characters GBK cannot
// hold (such a password can never be set, so it never matches).
QString digest(const QString& password);

// Asks for one password; true on OK with the typed text, false on cancel.
using Prompt = std::function<bool(const QString& promptText, QString& typed)>;

enum class LoginResult { NoPassword, Accepted, Cancelled, Wrong };

// The start-up check: asks "请输入登录密码" once when a digest is stored.
LoginResult check(const QString& storedDigest, const Prompt& prompt);

enum class ChangeResult { Cancelled, Mismatch, NotEncodable, Saved, WriteFailed };

// Asks "请输入密码" and "请再次输入密码"; when both agree, writes the digest (empty for an
// empty password) into the settings file. `error` receives the reason of a failure.
ChangeResult change(const QString& iniPath, const Prompt& prompt, QString* error);

QString readStored(const QString& iniPath);

} // namespace LoginPassword

} // namespace hj::mainwindow
