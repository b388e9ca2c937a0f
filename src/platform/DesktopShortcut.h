#pragma once

#include <QString>

namespace hj::platform {

// Desktop shortcuts as freedesktop.org desktop entries (the program's
// CreateDesktopShortcut).
// Thread safety: reentrant; two callers creating the same link name at once may both
// pick the same free name, the later one replacing the earlier file.
namespace DesktopShortcut {

// Writes "<linkPath>.desktop" (UTF-8, as desktop entries are): Type=Application, Name =
// the link's file name, Comment = description, Exec = the target file quoted by the
// Exec rules, Path = the target's folder. When that file exists, the first free name of
// "<linkPath>(1).desktop", "(2)" … is taken. The file is written atomically and made
// executable for its owner, as desktop environments require before they launch it.
// Returns false with a message (program's words) when the file cannot be written;
// `createdPath` receives the file written.
bool create(const QString& targetFile, const QString& linkPath, const QString& description,
            QString* createdPath = nullptr, QString* error = nullptr);

// The Exec value that runs `path` with no arguments: the path in double quotes with ",
// `, $ and \ escaped by a backslash, "%" doubled, then the string escapes of a
// desktop-entry value applied (so a backslash ends up as four).
QString execValue(const QString& path);

// A string value of a desktop entry: \ as "\\", line feed "\n", tab "\t", carriage
// return "\r", and a leading blank as "\s".
QString escapeValue(const QString& text);

} // namespace DesktopShortcut

} // namespace hj::platform
