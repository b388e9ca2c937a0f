// Prints "x y": the centre of the main window's version panel (status panel 2) in window
// coordinates, for a window laid out as the program lays it out over the given program
// folder (same size, same font). Run on the same X screen as the program.
#include "Shots.h"
#include "mainwindow/MainModel.h"
#include "mainwindow/MainWindow.h"

#include <QApplication>
#include <QLabel>
#include <QTextStream>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: hj_versionpanel <program folder>\n";
        return 2;
    }
    hj::tools::useShotFont(app, 10);
    hj::mainwindow::MainModel model(app.arguments().at(1) + QLatin1Char('/'));
    hj::mainwindow::MainWindow window(model);
    if (!window.FormCreate()) {
        return 1;
    }
    window.show();
    hj::tools::settle();
    QLabel* panel = window.statusPanel(2);
    const QPoint centre = panel->mapTo(&window, panel->rect().center());
    QTextStream(stdout) << centre.x() << ' ' << centre.y() << '\n';
    return 0;
}
