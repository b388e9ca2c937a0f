#pragma once

#include <QString>

namespace hj::mainwindow {

// Where the program may not run from: a folder inside the temporary folder (it was
// started from inside an archive) or inside the Desktop folder.
enum class StartupVerdict { Fine, InsideTemp, InsideDesktop };

// Pure decision over the four folders (each as Folders returns it). The Desktop test
// applies only to a real Desktop folder: when none exists the desktop resolves to the
// home folder, and refusing it would refuse every program under home.
StartupVerdict startupVerdict(const QString& programDir, const QString& tempDir, const QString& desktopDir,
                              const QString& homeDir);

// The refusal text of a verdict; empty for Fine.
QString refusalText(StartupVerdict verdict);

} // namespace hj::mainwindow
