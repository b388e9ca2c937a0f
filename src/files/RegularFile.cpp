#include "files/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace hj::files {

int openRegularFile(const char* path, int extraFlags, bool* notRegular, struct stat* info) {
    if (notRegular) {
        *notRegular = false;
    }
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | extraFlags);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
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
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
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

} // namespace hj::files
