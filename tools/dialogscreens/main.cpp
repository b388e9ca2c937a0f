// Screenshots of the program's dialogs as a window manager shows them, title bar and all:
// a message box with the program's caption, and Qt's own file dialog in Chinese. With
// --windows, the program's own windows over a program folder of the caller's, as the
// whole screen shows them: the print log of the cheque page's template in the data
// window (data-print-log-screen.png) and 软件设置 over the main window
// (software-settings-over-main.png). Run by tools/dialog-screenshots.sh on a virtual X
// screen with a window manager; the pictures are taken of the screen, so the title bar
// the window manager draws is in them.
#include "Shots.h"
#include "app/ApplicationSetup.h"
#include "app/DataWindowHost.h"
#include "app/PositionWindowPrintHost.h"
#include "mainwindow/MainModel.h"
#include "mainwindow/MainWindow.h"
#include "platform/print/CupsPrintBackend.h"
#include "platform/ui/MessageBox.h"
#include "templates/ui/SoftwareSettingsDialog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QWindow>

namespace {

// The window as on screen, with its frame; written as a PNG.
bool grabFramed(QWidget* window, const QString& path) {
    hj::tools::settle();
    const QRect frame = window->frameGeometry();
    const QPixmap shot = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    if (shot.isNull() || !shot.save(path)) {
        QTextStream(stderr) << "cannot write " << path << "\n";
        return false;
    }
    QTextStream(stdout) << path << "\n";
    return true;
}

// Until the window manager has framed the window and it has stayed put a moment.
void waitFramed(QWidget* window) {
    QElapsedTimer timer;
    timer.start();
    QRect last;
    int steady = 0;
    while (steady < 10 && timer.elapsed() < 15000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
        const QWindow* handle = window->windowHandle();
        if (!handle || !handle->isExposed() || handle->frameMargins().isNull()) {
            continue;
        }
        steady = window->frameGeometry() == last ? steady + 1 : 0;
        last = window->frameGeometry();
    }
}

bool grabScreen(QWidget* shown, const QString& path) {
    waitFramed(shown);
    hj::tools::settle();
    const QPixmap shot = shown->screen()->grabWindow(0);
    if (shot.isNull() || !shot.save(path)) {
        QTextStream(stderr) << "cannot write " << path << "\n";
        return false;
    }
    QTextStream(stdout) << path << "\n";
    return true;
}

int programWindows(const QString& out, const QString& programDir) {
    hj::mainwindow::MainModel model(QDir(programDir).absolutePath());
    hj::mainwindow::MainWindow window(model);
    hj::platform::print::CupsPrintBackend printers;
    hj::app::ProgramPrinting printing(window, model, printers);
    window.setPrintHost(&printing.host());
    window.setPasswordPrompt([](const QString&, QString&) { return false; });
    if (!window.FormCreate()) {
        return 1;
    }
    hj::app::ProgramDataWindow data(window, model);
    window.show();
    waitFramed(&window);
    bool ok = true;

    window.BtnLookLog->click();
    ok = grabScreen(&data.window(), out + QStringLiteral("/data-print-log-screen.png")) && ok;
    data.window().close();

    QTimer::singleShot(0, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            ok = grabScreen(dialog, out + QStringLiteral("/software-settings-over-main.png")) && ok;
            dialog->close();
        } else {
            ok = false;
        }
    });
    hj::templates::ui::SoftwareSettingsDialog::ShowSoftSet(model.iniPath(), model.printSettings(), &window);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    hj::app::setUpApplication(app);
    if (argc == 4 && QString::fromLocal8Bit(argv[1]) == QStringLiteral("--windows")) {
        return programWindows(hj::tools::shotFolder(QString::fromLocal8Bit(argv[2])),
                              QString::fromLocal8Bit(argv[3]));
    }
    const QString out =
        hj::tools::shotFolder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    bool ok = true;

    // The message box: taken while it is up, then answered.
    QTimer::singleShot(800, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ok = grabFramed(box, out + QStringLiteral("/message-box.png")) && ok;
            box->accept();
        } else {
            ok = false;
        }
    });
    hj::platform::ui::showMessage(QStringLiteral("金额无效！"), hj::platform::ui::MsgIcon::Stop);

    // The file dialog of 导入票据模版, Qt's own (as on a desktop without a portal).
    QFileDialog dialog(nullptr, QStringLiteral("导入票据模版"), QDir::homePath(),
                       QStringLiteral("模版文件 (*.set)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.resize(720, 460);
    QTimer::singleShot(800, [&] {
        ok = grabFramed(&dialog, out + QStringLiteral("/file-dialog.png")) && ok;
        dialog.reject();
    });
    dialog.exec();
    return ok ? 0 : 1;
}
