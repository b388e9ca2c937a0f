/*
 * Holds the table of sub-commands and the two UTF-8 output helpers. Each Registration adds its
 * command to the table when it is constructed.
 */
#include "Commands.h"

#include <cstdio>

namespace hj::billtool {

std::map<QString, CommandInfo>& commands() {
    // A function-local static exists before any Registration in another file uses it.
    static std::map<QString, CommandInfo> table;
    return table;
}

Registration::Registration(const QString& name, const QString& usage, Command run) {
    // A repeated name replaces the earlier entry.
    commands()[name] = CommandInfo{usage, std::move(run)};
}

void printLine(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
}

void printError(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    std::fputc('\n', stderr);
}

} // namespace hj::billtool
