#pragma once

#include <cerrno>
#include <cstddef>
#include <sys/stat.h>
#include <unistd.h>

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

// Reads `fd` to its end onto `bytes` (a std::string or a QByteArray); 0, or the errno of
// the read that failed. The descriptor stays open.
template <typename Bytes> int readToEnd(int fd, Bytes& bytes) {
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : 0;
        }
        bytes.append(buffer, n);
    }
}

// The program's words for a file that is no regular file.
inline constexpr const char* kNotRegularFileText = "不是普通文件";

} // namespace hj::files
