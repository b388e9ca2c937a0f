#pragma once

#include <cstddef>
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

// What a file handed to the reporter program may hold at most.
inline constexpr std::size_t kMaxReporterFileBytes = std::size_t(64) << 20;

// Reads a file handed to the reporter program and removes it. The file lies in a folder
// others may write (TMPDIR need not have its sticky bit), so it is believed only as this
// program writes it: opened without following a link and without waiting on a FIFO, a
// regular file with one name, owned by this user, mode 0600, of at most `maxSize` bytes.
// Anything else is refused and left where it is; false with the reason in the program's
// words (naming the file). The accepted file is removed (the name only when it still
// names that file).
bool readHandedOverFile(const std::string& path, std::string& bytes, std::string& why,
                        std::size_t maxSize = kMaxReporterFileBytes);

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
