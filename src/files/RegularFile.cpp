/*
 * Opens files for reading or appending while refusing anything that is not a regular file, and
 * turns sizes and error numbers into the program's messages. openRegularFile opens without
 * blocking so that the open of a FIFO returns at once. It checks the type with fstat on the open
 * descriptor, then clears O_NONBLOCK so that later reads wait as usual. openBoundedFile builds on
 * it, adding a size check against that fstat and filling `why` from kNotRegularFileText,
 * readErrorText or tooLargeText, which formats sizes through sizeText. openRegularFileForAppend
 * repeats the same open, check and unblock order for writing.
 */
#include "files/RegularFile.h"

#include "files/AtomicSave.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace hj::files {

int openRegularFile(const char* path, int extraFlags, bool* notRegular, struct stat* info) {
    if (notRegular) {
        *notRegular = false;
    }
    // The type is checked on this descriptor afterwards, so no other file can be swapped in
    // between a check and the open.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | extraFlags);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved because close may overwrite errno; the caller sees the fstat error.
        const int code = errno;
        ::close(fd);
        errno = code;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (notRegular) {
            *notRegular = true;
        }
        errno = EINVAL;
        return -1;
    }
    // Only the open needed non-blocking mode; if F_GETFL fails the flag simply stays set.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    if (info) {
        *info = st;
    }
    return fd;
}

int openBoundedFile(const char* path, std::int64_t maxBytes, std::string& why, struct stat* info) {
    bool notRegular = false;
    struct stat st {};
    const int fd = openRegularFile(path, 0, &notRegular, &st);
    if (fd < 0) {
        const int code = errno;
        // A non-regular file gets the fixed text; any other failure goes through readErrorText
        // with the saved code.
        why = notRegular ? kNotRegularFileText : readErrorText(code);
        errno = code;
        return -1;
    }
    // A negative bound skips the check. The size is the one fstat saw at open, so a file that
    // grows after this point is not caught here.
    if (maxBytes >= 0 && st.st_size > maxBytes) {
        ::close(fd);
        why = tooLargeText(st.st_size, maxBytes);
        errno = EFBIG;
        return -1;
    }
    if (info) {
        *info = st;
    }
    return fd;
}

int openRegularFileForAppend(const char* path, int mode) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
                          static_cast<mode_t>(mode));
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    // Creation may already have happened when the type check refuses, but a FIFO, device or socket
    // already in place is never written.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

std::string sizeText(std::int64_t bytes) {
    constexpr std::int64_t kMega = std::int64_t(1) << 20;
    if (bytes < kMega) {
        // Below 1 MiB the exact byte count is shown.
        return std::to_string(bytes) + " 字节";
    }
    // Rounded up: a file one byte over an 8 MB bound never reads as "8 MB".
    const std::int64_t tenths = (bytes * 10 + kMega - 1) / kMega;
    char text[48];
    // For example, 8388608 bytes gives 80 tenths and "8 MB"; 8388609 bytes gives 81 tenths and
    // "8.1 MB".
    if (tenths % 10 == 0) {
        std::snprintf(text, sizeof text, "%lld MB", static_cast<long long>(tenths / 10));
    } else {
        std::snprintf(text, sizeof text, "%lld.%lld MB", static_cast<long long>(tenths / 10),
                      static_cast<long long>(tenths % 10));
    }
    return text;
}

std::string tooLargeText(std::int64_t size, std::int64_t bound) {
    const std::string over = "超过了这类文件 " + sizeText(bound) + " 的上限，没有读入";
    // A negative size leaves the file's own size out of the message.
    return size < 0 ? "文件" + over : "文件有 " + sizeText(size) + "，" + over;
}

std::string readErrorText(int code) {
    switch (code) {
    case EACCES:
    case EPERM:
        return "没有读取权限";
    case ENOENT:
        return "文件不存在";
    case EISDIR:
        return "这是一个文件夹";
    case ELOOP:
        return "链接层数太多，或者链接指向了自己";
    case ENXIO:
    case ENODEV:
        return "设备不存在";
    default:
        return systemErrorText(code); // what reads and writes meet alike
    }
}

} // namespace hj::files
