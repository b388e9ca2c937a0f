#pragma once

#include <sys/stat.h>

namespace hj::files {

// Opens an existing file for reading without waiting on what stands in its place: a FIFO
// (whose open waits for a writer and whose read waits for data), a device, a socket or a
// folder is refused instead. `extraFlags` are added to O_RDONLY | O_CLOEXEC (O_NOFOLLOW for
// a file that crosses a trust boundary). The descriptor returned is blocking; `info`, when
// given, receives its fstat.
// -1 with errno set when the file cannot be opened; when it opened but is no regular file,
// -1 with `notRegular` (when given) set and errno EINVAL.
// Async-signal-safe.
int openRegularFile(const char* path, int extraFlags = 0, bool* notRegular = nullptr,
                    struct stat* info = nullptr);

// Opens a file for appending, made with `mode` when missing, without waiting on what
// stands in its place: a FIFO (whose open waits for a reader), a device or a socket is
// refused (-1, errno EINVAL). The descriptor returned is blocking. Async-signal-safe.
int openRegularFileForAppend(const char* path, int mode);

// The program's words for a file that is no regular file.
inline constexpr const char* kNotRegularFileText = "不是普通文件";

} // namespace hj::files
