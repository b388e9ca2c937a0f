/*
 * Decides whether the program's folder is an acceptable place to run from, and gives the refusal
 * text for each verdict. The temp test runs first, so a program that is inside both temp and
 * Desktop is reported as InsideTemp.
 */
#include "mainwindow/StartupCheck.h"

#include "platform/Folders.h"

namespace hj::mainwindow {

namespace Folders = hj::platform::Folders;

StartupVerdict startupVerdict(const QString& programDir, const QString& tempDir, const QString& desktopDir,
                              const QString& homeDir) {
    if (Folders::isInside(programDir, tempDir)) {
        return StartupVerdict::InsideTemp;
    }
    // Containment in both directions means the desktop resolves to the home folder itself, so the
    // Desktop test is skipped.
    const bool desktopIsHome =
        Folders::isInside(desktopDir, homeDir) && Folders::isInside(homeDir, desktopDir);
    if (!desktopIsHome && Folders::isInside(programDir, desktopDir)) {
        return StartupVerdict::InsideDesktop;
    }
    return StartupVerdict::Fine;
}

QString refusalText(StartupVerdict verdict) {
    switch (verdict) {
    case StartupVerdict::InsideTemp:
        return QStringLiteral("请先把压缩文件解压到一个文件夹里后再运行软件");
    case StartupVerdict::InsideDesktop:
        return QStringLiteral("不要直接把程序文件复制到桌面上，请把软件保存在一个单独的文件夹里使用");
    case StartupVerdict::Fine:
        break;
    }
    // Fine, or any value outside the enum, yields an empty text.
    return {};
}

} // namespace hj::mainwindow
