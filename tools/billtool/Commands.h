#pragma once

#include <QStringList>
#include <functional>
#include <map>

namespace hj::billtool {

// A sub-command gets its arguments (after its own name) and returns the exit code.
// It prints results as UTF-8 to stdout and messages to stderr.
using Command = std::function<int(const QStringList& args)>;

struct CommandInfo {
    QString usage; // one line, shown by "billtool --help"
    Command run;
};

std::map<QString, CommandInfo>& commands();

// Registers a sub-command at start-up: `static Registration r("name", "usage", fn);`
struct Registration {
    Registration(const QString& name, const QString& usage, Command run);
};

// Output helpers (UTF-8, newline added).
void printLine(const QString& text);
void printError(const QString& text);

} // namespace hj::billtool
