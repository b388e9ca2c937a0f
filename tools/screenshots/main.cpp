// Renders the windows into PNG files: main-<n>.png for page n of the main window and
// software-settings.png. The program folder is a fresh temporary one, so the pictures
// show a first start.
#include "mainwindow/MainModel.h"
#include "mainwindow/MainWindow.h"
#include "templates/ui/SoftwareSettingsDialog.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

namespace {
void settle() {
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

bool save(QWidget* w, const QString& path) {
    settle();
    if (!w->grab().save(path)) {
        QTextStream(stderr) << "cannot write " << path << "\n";
        return false;
    }
    QTextStream(stdout) << path << "\n";
    return true;
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: hj_screenshots <output folder>\n";
        return 2;
    }
    if (QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK SC"))) {
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPointSize(10);
        app.setFont(font);
    }
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(out);
    QTemporaryDir programDir;
    if (!programDir.isValid()) {
        return 1;
    }

    hj::mainwindow::MainModel model(programDir.path());
    hj::mainwindow::MainWindow window(model);
    if (!window.FormCreate()) {
        return 1;
    }
    window.show();
    bool ok = true;
    for (int i = 0; i < window.PcMain->count(); ++i) {
        window.PcMain->setCurrentIndex(i);
        ok = save(&window, QStringLiteral("%1/main-%2.png").arg(out).arg(i)) && ok;
    }
    window.PcMain->setCurrentIndex(0);

    hj::templates::ui::SoftwareSettingsDialog dialog(model.iniPath(), model.printSettings(), &window);
    dialog.show();
    ok = save(&dialog, out + QStringLiteral("/software-settings.png")) && ok;
    return ok ? 0 : 1;
}
