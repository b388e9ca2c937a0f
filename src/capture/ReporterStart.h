#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace hj::capture {

// The reporter program shows a dialog this process cannot show itself (its GUI thread is
// frozen, or the program is ending). Writes `contents` to a private temporary file
// (TMPDIR or /tmp, readable by this user only) and starts "program option FILE" detached:
// a process group of its own, no descriptors beyond 0-2, default signal handling, this
// environment. Nobody waits for it; the reporter removes the file once it has read it.
// False when the file could not be written or the program not started (the file is then
// removed).
bool startReporterWithFile(const std::string& program, const std::string& option,
                           const std::string& contents);

// Writes `contents` to a new file "<stem>-XXXXXX" in TMPDIR (or /tmp), readable by this
// user only, for the reporter program to read and remove. Its path; empty when it could
// not be written whole (nothing is left behind then).
std::string writeReporterFile(const char* stem, const std::string& contents);

// A file for the reporter program: "key=value" lines, then a line "[report]" and the report
// text. Calls field(key, value) for each such line in order (lines without '=' are passed
// over) and returns where the report text begins; npos when the file has no "[report]" line
// or field() returned false.
std::size_t readReporterFile(const std::string& text,
                             const std::function<bool(std::string_view key, std::string_view value)>& field);

// Starts the reporter program (argv[0]) detached: a process group of its own, no
// descriptors beyond 0-2, default signal handling, this environment. Its id, or -1.
pid_t spawnReporter(const std::vector<std::string>& argv);

} // namespace hj::capture
