#pragma once

// The virtual X server with openbox on which the tests start the real program, as a clerk's
// desktop: windows framed, placed, focused and closed by the window manager.
#include "platform/IniFile.h"
#include "support/ProgramUnderX.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace hj::test {

inline const std::string& desktopDisplay() {
    static const VirtualDisplay server;
    return server.name();
}

// True once the display runs and openbox manages it.
inline bool desktopReady() {
    static const WindowManager wm(desktopDisplay());
    return !desktopDisplay().empty() && wm.ready();
}

// The program's main window and its message boxes, by their titles.
inline const std::string kMainTitle = "衡笺通用票据打印软件";
inline const std::string kBoxTitle = "衡笺提示";

inline QString inFolder(const ProgramUnderX& program, const QString& relative) {
    return QString::fromStdString(program.programFolder().string()) + u'/' + relative;
}

inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes settings into an INI file of the program folder (made with its folder when missing).
inline ::testing::AssertionResult writeSetting(const ProgramUnderX& program, const QString& relative,
                                               const QString& section, const QString& key,
                                               const QString& value) {
    const QString path = inFolder(program, relative);
    QDir().mkpath(path.section(u'/', 0, -2));
    hj::platform::IniFile ini(path);
    if (!ini.writeString(section, key, value) || !ini.save()) {
        return ::testing::AssertionFailure()
               << relative.toStdString() << ": " << ini.errorString().toStdString();
    }
    return ::testing::AssertionSuccess();
}

} // namespace hj::test
