#pragma once

#include <QString>
#include <string_view>

namespace hj::update {

// The user agent of the update requests.
inline constexpr char kUpdateAgent[] =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727; CIBA)";

// Where updates come from, in Brevanta.ini section [升级]:
//   升级网址      the update address ("https://host[:port][/folder]"; https:// when no
//                 scheme is given); no default
//   允许明文HTTP  1 lets an http:// address through (for a test server only)
//   升级根证书    a PEM file of certificate authorities to trust instead of the system's
//   升级公钥      the Ed25519 public key updates are signed with (64 hexadecimal digits),
//                 for a program built without one: a public key is no secret, and whoever
//                 can write this file can replace the program beside it anyway
struct UpdateSettings {
    QString address;
    bool allowPlainHttp = false;
    QString caFile;
    QString publicKey;

    static UpdateSettings read(const QString& iniPath);

    // The key updates must be signed with, as text: the one built into the program when
    // it has one (its publisher's, which a settings file copied from elsewhere must not
    // change), else 升级公钥. Empty when there is neither.
    QString signingKeyHex(std::string_view builtIn) const;

    // The information file and the program file under the address.
    QString infoUrl() const;
    QString programUrl() const;
};

} // namespace hj::update
