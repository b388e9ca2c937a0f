/*
 * Helpers shared by the screenshot tools. settle lets the event loop run, and saveShot settles
 * before grabbing, so each picture is taken after pending layout and painting.
 */
#include "Shots.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QTextStream>
#include <QThread>
#include <QWidget>

namespace hj::tools {

void settle() {
    // The loop runs 30 rounds of event processing with 10 ms sleeps, about 300 ms in all.
    for (int i = 0; i < 30; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

bool saveShot(QWidget* widget, const QString& path) {
    settle();
    // The image format follows the path's suffix, which is PNG for the names used here.
    if (!widget->grab().save(path)) {
        QTextStream(stderr) << "cannot write " << path << "\n";
        return false;
    }
    QTextStream(stdout) << path << "\n";
    return true;
}

void useShotFont(QApplication& app, int pointSize) {
    // Without this font family, the application's default font stays.
    if (QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK SC"))) {
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPointSize(pointSize);
        app.setFont(font);
    }
}

QString shotFolder(const QString& argument) {
    const QString out = QDir(argument).absolutePath();
    // mkpath's result is not checked. A folder that cannot be made shows up later as failing
    // saveShot calls.
    QDir().mkpath(out);
    return out;
}

} // namespace hj::tools
