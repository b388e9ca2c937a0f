#pragma once

#include <QString>

namespace hj::mainwindow {

// Puts a launcher of the program on the desktop: "<folder>/<name>.desktop", or
// "<name>(n).desktop" with the first free n when that exists. `created` receives the
// file written. False with a message when the file could not be written.
// The platform's desktop-shortcut layer takes this over once it is in.
bool createProgramShortcut(const QString& desktopFolder, const QString& program, const QString& name,
                           const QString& description, QString* created, QString* error);

} // namespace hj::mainwindow
