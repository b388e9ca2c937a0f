#pragma once

#include <QString>

namespace hj::update {

// The user agent of the update requests.
inline constexpr char kUpdateAgent[] =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727; CIBA)";

// Where updates come from, in Brevanta.ini section [升级]:
//   升级网址      the update address ("https://host[:port][/folder]"; https:// when no
//                 scheme is given); no default
//   允许明文HTTP  1 lets an http:// address through (for a test server only)
//   升级根证书    a PEM file of certificate authorities to trust instead of the system's
struct UpdateSettings {
    QString address;
    bool allowPlainHttp = false;
    QString caFile;

    static UpdateSettings read(const QString& iniPath);

    // The information file and the program file under the address.
    QString infoUrl() const;
    QString programUrl() const;
};

} // namespace hj::update
