// Renders the windows into PNG files: main-<n>.png for page n of the main window and
// software-settings.png. The program folder is a fresh temporary one, so the pictures
// show a first start.
#include "Shots.h"
#include "mainwindow/MainModel.h"
#include "mainwindow/MainWindow.h"
#include "templates/ui/SoftwareSettingsDialog.h"

#include <QApplication>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>

using hj::tools::saveShot;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: hj_screenshots <output folder>\n";
        return 2;
    }
    hj::tools::useShotFont(app, 10);
    const QString out = hj::tools::shotFolder(app.arguments().at(1));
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
        ok = saveShot(&window, QStringLiteral("%1/main-%2.png").arg(out).arg(i)) && ok;
    }
    window.PcMain->setCurrentIndex(0);

    hj::templates::ui::SoftwareSettingsDialog dialog(model.iniPath(), model.printSettings(), &window);
    dialog.show();
    ok = saveShot(&dialog, out + QStringLiteral("/software-settings.png")) && ok;
    return ok ? 0 : 1;
}
