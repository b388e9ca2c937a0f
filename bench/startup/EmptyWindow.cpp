// The yardstick of the start-up benchmark: an empty Qt Widgets program that shows one
// window and, like the program, reports the moment it was first drawn and ends.
#include "app/FirstPaintReport.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1180, 760);
    hj::app::reportFirstPaint(window);
    window.show();
    return app.exec();
}
