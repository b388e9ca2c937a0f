/*
 * Reads the update section of the settings file into an UpdateSettings and builds the two download
 * addresses from it. Because read normalises the address once, infoUrl and programUrl can simply
 * append their fixed paths.
 */
#include "update/UpdateSettings.h"

#include "platform/IniFile.h"

namespace hj::update {

namespace {
const QString kSection = QStringLiteral("升级");

QString withoutTrailingSlash(QString address) {
    while (address.endsWith(u'/')) {
        address.chop(1);
    }
    return address;
}
} // namespace

UpdateSettings UpdateSettings::read(const QString& iniPath) {
    const hj::platform::IniFile ini(iniPath);
    UpdateSettings s;
    s.address = withoutTrailingSlash(ini.readString(kSection, QStringLiteral("升级网址")).trimmed());
    if (!s.address.isEmpty() && !s.address.contains(QStringLiteral("://"))) {
        s.address.prepend(QStringLiteral("https://"));
    }
    s.allowPlainHttp = ini.readBool(kSection, QStringLiteral("允许明文HTTP"), false);
    s.caFile = ini.readString(kSection, QStringLiteral("升级根证书")).trimmed();
    s.publicKey = ini.readString(kSection, QStringLiteral("升级公钥")).trimmed();
    return s;
}

QString UpdateSettings::signingKeyHex(std::string_view builtIn) const {
    if (!builtIn.empty()) {
        return QString::fromLatin1(builtIn.data(), qsizetype(builtIn.size()));
    }
    return publicKey;
}

QString UpdateSettings::infoUrl() const {
    return address + QStringLiteral("/Brevanta/BrevantaUpInfo.txt");
}

QString UpdateSettings::programUrl() const {
    return address + QStringLiteral("/Brevanta/Brevanta.exe");
}

} // namespace hj::update
