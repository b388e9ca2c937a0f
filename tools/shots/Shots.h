#pragma once

#include <QString>

class QApplication;
class QWidget;

namespace hj::tools {

// Lets pending layout and paint events run (a few hundred milliseconds).
void settle();

// Grabs the widget into a PNG file once settled, and prints the path (or why it could not
// be written).
bool saveShot(QWidget* widget, const QString& path);

// Pictures are taken in Noto Sans CJK SC at the given size where it is installed, so
// they look the same on every machine.
void useShotFont(QApplication& app, int pointSize);

// The output folder named on the command line, absolute and made if missing.
QString shotFolder(const QString& argument);

} // namespace hj::tools
