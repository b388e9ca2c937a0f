// The yardstick of the start-up and memory benchmarks: an empty Qt Widgets program that
// shows one window and, like the program, reports the moment it was first drawn and ends;
// with "--stay-open" it reports nothing and stays open until it is ended, as the program
// does (the memory benchmark watches it for a while).
#include "app/FirstPaintReport.h"

#include <QApplication>
#include <QMainWindow>
#include <cstring>

int main(int argc, char** argv) {
    const bool stayOpen = argc > 1 && std::strcmp(argv[1], "--stay-open") == 0;
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1180, 760);
    if (!stayOpen) {
        hj::app::reportFirstPaint(window);
    }
    window.show();
    return app.exec();
}
