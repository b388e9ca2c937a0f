#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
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

// openRegularFile for reading one of the program's files of at most `maxBytes`
// (kNoSizeBound for none). -1 when it cannot be read, with `why` in the program's words (no
// regular file, over its bound, the system's error) and errno kept (ENOENT: missing).
// `info`, when given, receives its fstat.
int openBoundedFile(const char* path, std::int64_t maxBytes, std::string& why, struct stat* info = nullptr);

// Opens a file for appending, made with `mode` when missing, without waiting on what
// stands in its place: a FIFO (whose open waits for a reader), a device or a socket is
// refused (-1, errno EINVAL). The descriptor returned is blocking. Async-signal-safe.
int openRegularFileForAppend(const char* path, int mode);

// Size bounds of the program's own files, each far above any real one, so that a damaged
// or planted file (a huge sparse one) is refused before any of it is read instead of
// filling the memory. No bound: for files the system gives (/proc), read as they are.
inline constexpr std::int64_t kNoSizeBound = -1;
// Settings and templates: Brevanta.ini, a template's .ini and .set, FaultTrap.ini.
inline constexpr std::int64_t kSettingsFileBound = std::int64_t(8) << 20;
// Lists and logs: the address book, usage, extra-information and word lists, print logs,
// batch task files, the report log.
inline constexpr std::int64_t kListFileBound = std::int64_t(256) << 20;
// A template's background picture.
inline constexpr std::int64_t kPictureFileBound = std::int64_t(64) << 20;

// Reads `fd` to its end onto `bytes` (a std::string or a QByteArray); 0, or the errno of
// the read that failed, or EFBIG once more than `maxBytes` would be held (the bytes read
// so far stay). The descriptor stays open.
template <typename Bytes> int readToEnd(int fd, Bytes& bytes, std::int64_t maxBytes = kNoSizeBound) {
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : 0;
        }
        if (maxBytes >= 0 && std::int64_t(bytes.size()) + n > maxBytes) {
            return EFBIG; // grown past its bound while it was read
        }
        bytes.append(buffer, n);
    }
}

// The program's words for a file that is no regular file.
inline constexpr const char* kNotRegularFileText = "不是普通文件";

// The program's words for a file over its bound: "文件有 300 MB，超过了这类文件 8 MB 的上限，没有读入";
// without the size when `size` < 0 (a file that grew past its bound while it was read).
std::string tooLargeText(std::int64_t size, std::int64_t bound);
// A size as the program shows it: "8 MB", "8.1 MB" (tenths rounded up), "512 字节".
std::string sizeText(std::int64_t bytes);

// A system error number met while reading a file, in the program's words ("没有读取权限" ...);
// the system's own text for the rare ones.
std::string readErrorText(int code);

} // namespace hj::files
