// The composition root: start-up checks, the single-instance guard, the windows and
// their wiring, the event loop.
#include "app/ApplicationSetup.h"
#include "app/CaptureApplication.h"
#include "app/CaptureHeartbeat.h"
#include "app/CaptureWindowSystem.h"
#include "app/DataWindowHost.h"
#include "app/FirstPaintReport.h"
#include "app/LookupReport.h"
#include "app/OnlineUpdate.h"
#include "app/PositionWindowPrintHost.h"
#include "capture/CentralHandler.h"
#include "capture/CrashPath.h"
#include "capture/ProgramLeaks.h"
#include "capture/Restart.h"
#include "capture/StartOrder.h"
#include "capture/TrapCore.h"
#include "capture/WindowSystem.h"
#include "files/AtomicSave.h"
#include "mainwindow/MainModel.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/StartupCheck.h"
#include "platform/Folders.h"
#include "platform/SingleInstance.h"
#include "platform/print/CupsPrintBackend.h"
#include "platform/ui/MessageBox.h"
#include "reports/LiveReport.h"
#include "reports/SystemFacts.h"
#include "reports/WebErrorPage.h"
#include "reports/ui/HandlingFollowUp.h"
#include "templates/ui/PrintPositionWindow.h"
#include "templates/ui/SoftwareSettingsDialog.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

namespace {

namespace Folders = hj::platform::Folders;
using hj::platform::ui::MsgIcon;
using hj::platform::ui::showMessage;

const QString kGuardName = QStringLiteral("{1CA9C07B-351D-0EC3-A71C-2105683ECB75}");

std::string reporterProgram() {
    const std::string program = hj::capture::GetApplicationExeName();
    return program.substr(0, program.rfind('/')) + "/Reporter";
}

hj::reports::ui::HandlingFollowUp::Settings followUpSettings() {
    hj::reports::ui::HandlingFollowUp::Settings settings;
    settings.reporterProgram = reporterProgram();
    return settings;
}

const hj::capture::TrapModuleOptions& optionsInForce() {
    static const hj::capture::TrapModuleOptions defaults;
    const hj::capture::TrapModuleOptions* options = hj::capture::handlerOptions();
    return options != nullptr ? *options : defaults;
}

// The dialogs and delivery that follow a report. Reports are sent by the reporter
// program: the program never loads the TLS and zip libraries behind the senders. Made once
// on the GUI thread and kept for the process (made with the leak catcher bypassed, as the
// layer's own structures are): it stays installed until the capture layer is taken down,
// last of all, so that a fault while the program ends (a worker, an exit handler, after
// the main window closed) still gets its dialog, from the reporter program then.
hj::reports::ui::HandlingFollowUp& programFollowUp() {
    static hj::reports::ui::HandlingFollowUp* const followUp = [] {
        const hj::capture::LeakCatcherBypass bypass;
        return new hj::reports::ui::HandlingFollowUp(
            followUpSettings(), optionsInForce(),
            std::make_unique<hj::reports::ui::ReporterDelivery>(reporterProgram()));
    }();
    return *followUp;
}

// The capture layer's window system lives exactly as long as the application object. A
// delivery still running is waited for (its waits are bounded) before the windows go.
class CaptureWindowsInstalled {
public:
    CaptureWindowsInstalled() {
        hj::capture::installWindowSystem(&m_windows);
        hj::reports::installProgramFacts(&m_windows);
        hj::capture::setReportFollowUp(&programFollowUp());
    }
    // The default printer as the report names it: asked for once start-up is over.
    void refreshPrinter() { m_windows.refreshPrinter(); }
    ~CaptureWindowsInstalled() {
        programFollowUp().waitIdle(std::chrono::seconds(60));
        hj::reports::installProgramFacts(nullptr);
        hj::capture::installWindowSystem(nullptr);
    }

private:
    hj::app::CaptureWindowSystem m_windows;
};

} // namespace

int main(int argc, char** argv) {
    hj::reports::markProgramStart(); // the report's start date and up time
    // A copy started by a restart waits for its predecessor to end, or the predecessor's
    // single-instance guard would turn it away.
    hj::capture::WaitForRestartedPredecessor();
    // Before any thread of ours: the emergency reserve, the snapshots and the restart
    // command line that handling a fault relies on.
    hj::capture::PrepareCrashPath();
    // A fatal fault whose handling cannot finish still gets its dialog: the reporter program
    // shows the report as far as gathered (a web server's program shows none).
    if (hj::reports::CanShowDialogs()) {
        hj::capture::prepareGatheredHandOver(reporterProgram());
    }
    const hj::app::FontConfigPreload fontConfig;

    // The capture layer itself was installed before main (CaptureInstallation.cpp).
    hj::app::CaptureApplication app(argc, argv);
    hj::capture::RefreshCrashPathSnapshots(); // with the platform plugin loaded
    // The watchdog's heartbeat goes to this application object.
    const hj::app::CaptureHeartbeatInstalled heartbeat;
    const hj::app::FontDatabaseWarmUp fonts(fontConfig);
    CaptureWindowsInstalled captureWindows;
    hj::app::setUpApplication(app);
    hj::app::reportMessagesIfAsked(app);

    const QString programDir = Folders::programDir();
    const auto verdict = hj::mainwindow::startupVerdict(programDir, Folders::tempDir(), Folders::desktopDir(),
                                                        Folders::homeDir());
    if (verdict != hj::mainwindow::StartupVerdict::Fine) {
        showMessage(hj::mainwindow::refusalText(verdict), MsgIcon::Warning);
        return 0;
    }

    hj::platform::SingleInstance guard(kGuardName);
    switch (guard.start()) {
    case hj::platform::SingleInstance::Role::First:
        if (!guard.guarded()) {
            showMessage(QStringLiteral("无法防止同时运行两个衡笺通用票据打印软件：\n%1\n\n"
                                       "两个同时运行会互相覆盖保存的文件，请确认只运行了这一个。")
                            .arg(guard.errorString()),
                        MsgIcon::Warning);
        }
        break;
    case hj::platform::SingleInstance::Role::HandedOver:
        return 0;
    case hj::platform::SingleInstance::Role::NoAnswer:
        showMessage(
            QStringLiteral("衡笺通用票据打印软件已经在运行，但是没有响应。请等它恢复或者关闭它以后再启动。"),
            MsgIcon::Warning);
        return 1;
    }

    // Saves that a crash or a power cut ended left their temporaries (whole copies of the
    // data) beside the files; those a running save still holds stay.
    for (const QString& folder :
         {programDir, programDir + QStringLiteral("票据模版"), programDir + QStringLiteral("批打数据"),
          programDir + QStringLiteral("打印记录")}) {
        hj::files::removeStaleTemporariesIn(QFile::encodeName(folder).toStdString());
    }

    hj::mainwindow::MainModel model(programDir);
    hj::mainwindow::MainWindow window(model);
    // Printing: the CUPS printers; the print-position window holds the template that prints
    // and opens the previews of the pages. It is made, and the printers are asked for, when
    // printing first needs them: right after the window is drawn, when the cheque page
    // loads its template.
    hj::platform::print::CupsPrintBackend printers;
    hj::app::ProgramPrinting printing(window, model, printers);
    window.setPrintHost(&printing.host());
    window.setDeferredStart(true);
    if (!window.FormCreate()) {
        return 0;
    }
    QObject::connect(&guard, &hj::platform::SingleInstance::raiseRequested, &window,
                     &hj::mainwindow::MainWindow::bringToFront);
    // The message loop runs until the main window closes (it closes the other windows
    // first, asking about their changes): nothing runs on after it is gone.
    QObject::connect(&window, &hj::mainwindow::MainWindow::closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&window, &hj::mainwindow::MainWindow::softwareSettingsRequested, &window, [&] {
        hj::templates::ui::SoftwareSettingsDialog::ShowSoftSet(model.iniPath(), model.printSettings(),
                                                               &window);
    });
    // The data window: address book, lists, print logs, task lists and the combined query;
    // made when first asked for.
    hj::app::ProgramDataWindow data(window, model);
    hj::app::wireOnlineUpdate(window);

    hj::app::reportFirstPaintIfAsked(window);
    hj::app::reportLookupIfAsked(window);
    // The capture layer's printer facts once the start and what follows right after the
    // first paint (lists, printers) are done.
    new hj::app::AfterFirstPaint(window, [&captureWindows] {
        QTimer::singleShot(std::chrono::seconds(3), [&captureWindows] { captureWindows.refreshPrinter(); });
    });
    window.show();
    return app.exec();
}
