/*
 * Reads and writes the five program-wide print settings in the [Main] section through IniFile,
 * using the same key names in load and store, and turns dateStyle into a date format string.
 */
#include "templates/SoftwareSettings.h"

#include "platform/IniFile.h"

namespace hj::templates {

namespace {
const QString kMain = QStringLiteral("Main");
}

SoftwareSettings SoftwareSettings::load(const hj::platform::IniFile& ini) {
    SoftwareSettings s;
    s.amountStyle = ini.readInteger(kMain, QStringLiteral("金额大写类型"), 0);
    s.dateZero = ini.readBool(kMain, QStringLiteral("日期大写加零"), false);
    s.minFontSize = ini.readInteger(kMain, QStringLiteral("自动缩小时最小字号"), 6);
    s.dateStyle = ini.readInteger(kMain, QStringLiteral("日期小写格式"), 0);
    s.directPrint = ini.readBool(kMain, QStringLiteral("是否直接打印"), false);
    return s;
}

bool SoftwareSettings::store(hj::platform::IniFile& ini) const {
    // The && chain stops at the first write that fails, so later keys are not attempted and false
    // comes back.
    return ini.writeInteger(kMain, QStringLiteral("金额大写类型"), amountStyle) &&
           ini.writeBool(kMain, QStringLiteral("日期大写加零"), dateZero) &&
           ini.writeInteger(kMain, QStringLiteral("自动缩小时最小字号"), minFontSize) &&
           ini.writeInteger(kMain, QStringLiteral("日期小写格式"), dateStyle) &&
           ini.writeBool(kMain, QStringLiteral("是否直接打印"), directPrint);
}

QString SoftwareSettings::dateFormat() const {
    // Any dateStyle other than 1, including values out of range, gets the zero-padded format.
    return dateStyle == 1 ? QStringLiteral("yyyy-M-d") : QStringLiteral("yyyy-MM-dd");
}

} // namespace hj::templates
