#pragma once

#include <string>
#include <string_view>

namespace hj::files {

// What stopped a save: the step, in the program's words, and the system's error number.
struct SaveFailure {
    const char* step = "";
    int code = 0;
};

// Whole-file saves that never leave half a file: the bytes go to a temporary file
// beside the target ("<name>.XXXXXX"), every write is checked, the file is flushed to
// disk and only then renamed over the target; the folder is flushed too. Any failure
// (a full or read-only disk, a vanished folder) removes the temporary file and leaves
// the target as it was. An existing target that may not be written is refused, as is
// one that stands where a folder is. An existing target keeps its permission bits; a new
// one gets `newFileMode` exactly, or 0666 less the umask when it is -1.
// Errors are returned with a message in the program's words; nothing is thrown.
// Thread safety: reentrant. Not for fault handlers (allocates).
bool saveFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr,
                        int newFileMode = -1);
// The same save, telling why it failed as a step and an error number.
bool replaceFileAtomically(const std::string& path, std::string_view bytes, SaveFailure& failure,
                           int newFileMode = -1);

// A system error number in the program's words ("磁盘空间不足" ...); the system's own text
// for the rare ones.
std::string systemErrorText(int code);

// Writes all bytes to the descriptor, going on after interruptions; false (errno set)
// when a write fails. Async-signal-safe.
bool writeAll(int fd, std::string_view bytes);

// Reads a whole file. False with a message when it cannot be opened or read, or is no
// regular file (a FIFO in its place is refused, not waited on); a missing file sets
// `missing` (when given) and is also false.
bool readWholeFile(const std::string& path, std::string& bytes, std::string* error = nullptr,
                   bool* missing = nullptr);

} // namespace hj::files
