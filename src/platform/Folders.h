#pragma once

#include <QString>

namespace hj::platform {

// The folders the program knows by role. Every result ends in "/".
// Thread safety: reentrant (programDir is fixed after the first call).
namespace Folders {

// The folder of the running executable. Overridable for tests with setProgramDir.
QString programDir();
void setProgramDir(const QString& dir);

// The system's temporary folder ($TMPDIR, else /tmp).
QString tempDir();

// The user's home folder.
QString homeDir();

// The desktop folder from the XDG user folders ($XDG_CONFIG_HOME/user-dirs.dirs,
// XDG_DESKTOP_DIR), else ~/Desktop. When that folder does not exist the result is the
// home folder, as xdg-user-dir reports it.
QString desktopDir();

// True when `folder` lies inside `parent` (or is it): a case-insensitive prefix test on
// the cleaned paths, each ending in "/".
bool isInside(const QString& folder, const QString& parent);

// `dir` with "/" appended unless it is empty or already ends in "/".
QString withSlash(const QString& dir);

// True when the folder exists; otherwise creates that one folder (no parents). When it
// cannot, `error` (when given) says which folder and why, in the program's words.
bool forceDir(const QString& dir, QString* error = nullptr);

} // namespace Folders

} // namespace hj::platform
