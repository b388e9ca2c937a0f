// Screenshots of the program's dialogs as a window manager shows them, title bar and all:
// a message box with the program's caption, and Qt's own file dialog in Chinese. Run by
// tools/dialog-screenshots.sh on a virtual X screen with a window manager; the pictures
// are taken of the screen, so the title bar the window manager draws is in them.
#include "Shots.h"
#include "app/ApplicationSetup.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>
#include <QTextStream>
#include <QTimer>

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

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    hj::app::setUpApplication(app);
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
