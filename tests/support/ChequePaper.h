#pragma once

#include "platform/IniFile.h"

#include <QDir>
#include <QString>

namespace hj::test {

// The default cheque template as a clerk sets it up: on A4 fed crosswise (landscape), so
// its items fit the paper. On A4 portrait its 分 digit falls off the sheet and every print
// asks first. Call before the program creates the template.
inline void templateOnLandscapeA4(const QString& programFolder, const QString& templateName) {
    QDir().mkpath(programFolder + QStringLiteral("/票据模版"));
    hj::platform::IniFile ini(programFolder + QStringLiteral("/票据模版/") + templateName +
                              QStringLiteral(".ini"));
    if (!ini.hasKey(QStringLiteral("打印设置"), QStringLiteral("进纸方向"))) {
        ini.writeInteger(QStringLiteral("打印设置"), QStringLiteral("进纸方向"), 1);
        ini.save();
    }
}

inline void chequeOnLandscapeA4(const QString& programFolder) {
    templateOnLandscapeA4(programFolder, QStringLiteral("支票类模版"));
}

} // namespace hj::test
