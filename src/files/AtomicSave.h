#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hj::files {

// What stopped a save: the step, in the program's words, and the system's error number.
struct SaveFailure {
    const char* step = "";
    int code = 0;
};

// Whole-file saves that never leave half a file: the bytes go to a temporary file
// beside the target ("<name>.~hj" and six letters or digits), every write is checked,
// the file is flushed to disk and only then renamed over the target; the folder is
// flushed too. Any failure (a full or read-only disk, a vanished folder) removes the
// temporary file and leaves the target as it was. An existing target that may not be
// written is refused, as is one that stands where a folder is. An existing target keeps
// its permission bits (unless `forceMode`: then it gets `newFileMode` too); a new one
// gets `newFileMode` exactly, or 0666 less the umask when it is -1.
// The save holds an flock() on its temporary until it ends; a save that is killed lets
// go of it with its process. Before writing, the save removes the temporaries that dead
// saves left beside the same target (see removeStaleTemporaries).
// Errors are returned with a message in the program's words; nothing is thrown.
// Thread safety: reentrant. Not for fault handlers (allocates).
bool saveFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr,
                        int newFileMode = -1);
// The same save, telling why it failed as a step and an error number.
bool replaceFileAtomically(const std::string& path, std::string_view bytes, SaveFailure& failure,
                           int newFileMode = -1, bool forceMode = false);

// Removes the temporaries of saves of `path` that no longer run: names of exactly the
// save's own form beside it, regular files of this user with one link, that no process
// holds locked. On a file system without locks only those unchanged for an hour go.
// Anything else (a link, a folder, a pipe, another user's file, a temporary a running
// save holds, a name of another form) stays. Returns how many were removed.
// Thread safety: reentrant; never blocks on a lock or a pipe.
int removeStaleTemporaries(const std::string& path);
// The same for the temporaries of every file in `folder` (at start: the saves a crash or
// a power cut ended).
int removeStaleTemporariesIn(const std::string& folder);
// True when `name` (a name without folder) is a save's temporary of a file named `base`;
// of any file when `base` is empty.
bool isSaveTemporaryName(std::string_view name, std::string_view base = {});

// A system error number in the program's words ("磁盘空间不足" ...); the system's own text
// for the rare ones.
std::string systemErrorText(int code);

// Writes all bytes to the descriptor, going on after interruptions; false (errno set)
// when a write fails. Async-signal-safe.
bool writeAll(int fd, std::string_view bytes);

// Reads a whole file. False with a message when it cannot be opened or read, or is no
// regular file (a FIFO in its place is refused, not waited on), or holds more than
// `maxBytes` (refused before it is read; kNoSizeBound for none); a missing file sets
// `missing` (when given) and is also false.
bool readWholeFile(const std::string& path, std::string& bytes, std::string* error = nullptr,
                   bool* missing = nullptr, std::int64_t maxBytes = -1);

} // namespace hj::files
