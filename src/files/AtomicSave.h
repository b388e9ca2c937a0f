#pragma once

#include <string>
#include <string_view>

namespace hj::files {

// Whole-file saves that never leave half a file: the bytes go to a temporary file
// beside the target ("<name>.XXXXXX"), are flushed to disk and renamed over the target;
// the folder is flushed too. An existing target keeps its permission bits; a new one
// gets `newFileMode` (less the umask when it is -1: 0666).
// Errors are returned with a message in the program's words; nothing is thrown.
// Thread safety: reentrant. Not for fault handlers (allocates).
bool saveFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr,
                        int newFileMode = -1);

// Writes all bytes to the descriptor, going on after interruptions; false (errno set)
// when a write fails. Async-signal-safe.
bool writeAll(int fd, std::string_view bytes);

// Reads a whole file. False with a message when it cannot be opened or read; a missing
// file sets `missing` (when given) and is also false.
bool readWholeFile(const std::string& path, std::string& bytes, std::string* error = nullptr,
                   bool* missing = nullptr);

} // namespace hj::files
