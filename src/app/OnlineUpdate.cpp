/*
 * Gathers what the update check needs from the running program and its main window, then connects
 * the window's update request to the check and the check's finish back to the window.
 */
#include "app/OnlineUpdate.h"

#include "capture/SystemInfo.h"
#include "mainwindow/MainModel.h"
#include "mainwindow/MainWindow.h"
#include "update/DownloadCheck.h"
#include "update/ui/UpdateCheck.h"

#include <QCoreApplication>

namespace hj::app {

void wireOnlineUpdate(hj::mainwindow::MainWindow& window) {
    using hj::mainwindow::MainWindow;
    using hj::update::ui::UpdateCheck;
    hj::update::ui::UpdateEnvironment env;
    env.programFile = QCoreApplication::applicationFilePath();
    // The upgrader is looked for in the same folder as the running program.
    env.upgraderFile = QCoreApplication::applicationDirPath() + QStringLiteral("/Upgrader");
    env.iniPath = window.model().iniPath();
    std::string description;
    hj::capture::GetApplicationVersionInfo(description, env.runningVersion);
    env.publicKeyHex = std::string(hj::update::buildPublicKeyHex());
    // Closing the window first lets it save its state before the event loop quits.
    env.endProgram = [&window] {
        window.close();
        QCoreApplication::quit();
    };
    // Parented to the window, the check is deleted with it, so the captured window reference stays
    // valid.
    auto* check = new UpdateCheck(std::move(env), &window);
    QObject::connect(&window, &MainWindow::updateCheckRequested, check, &UpdateCheck::CheckForUpdate);
    QObject::connect(check, &UpdateCheck::finished, &window, &MainWindow::UpdateCheckDone);
}

} // namespace hj::app
