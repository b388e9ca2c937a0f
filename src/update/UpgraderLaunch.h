#pragma once

#include <QString>

namespace hj::update {

// The upgrader and the program it replaces learn from this variable which process to
// wait for: the program's start-up waits for the process named in it before its
// single-instance guard, as after a restart.
inline constexpr char kWaitVariable[] = "HJ_RESTART_WAIT";

struct UpgraderStart {
    bool ok = false;
    QString error; // in the program's words, when not ok
    QString copy;  // where the upgrader ran from
    qint64 pid = 0;
};

// True when the user may create and rename files in the program's folder: an install
// that belongs to a package (under /usr, say) is not replaced from inside the program.
bool canReplaceProgram(const QString& programFile);

// Copies `upgraderFile` into a new private (0700) folder under the temporary folder and
// starts the copy there, in a session of its own, with `target` as its one argument and
// kWaitVariable naming `waitPid`. Nothing is waited for. A missing upgrader or a failed
// start is an error; the copy is removed again when it could not be started.
UpgraderStart startUpgrader(const QString& upgraderFile, const QString& target, qint64 waitPid);

} // namespace hj::update
