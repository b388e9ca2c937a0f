#pragma once

#include <QString>

namespace hj::platform {
class IniFile;
}

namespace hj::templates {

// The five program-wide print settings of Brevanta.ini [Main]. Read at start-up, edited
// in the software settings window, read by the print routines.
struct SoftwareSettings {
    int amountStyle = 0;      // 金额大写类型: 0 style 1, non-zero style 2
    bool dateZero = false;    // 日期大写加零
    int minFontSize = 6;      // 自动缩小时最小字号 (2 … 40)
    int dateStyle = 0;        // 日期小写格式: 0 "2010-08-03", 1 "2010-8-3"
    bool directPrint = false; // 是否直接打印

    static SoftwareSettings load(const hj::platform::IniFile& ini);
    // Writes the five keys in their order; false when the INI class refuses.
    bool store(hj::platform::IniFile& ini) const;

    // The display date format: "yyyy-MM-dd", or "yyyy-M-d" when dateStyle is 1.
    QString dateFormat() const;

    bool operator==(const SoftwareSettings&) const = default;
};

} // namespace hj::templates
