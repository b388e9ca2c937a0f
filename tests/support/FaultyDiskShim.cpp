// Preloaded into a test process (LD_PRELOAD) where the test may not mount a filesystem of
// its own: makes one folder behave like a full or a read-only disk at the system-call level.
// It is idle until the test names the folder through hj_faulty_disk_set().
#ifdef _FORTIFY_SOURCE
#undef _FORTIFY_SOURCE // its inline open() would stand in the way of ours
#endif
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

std::atomic<int> g_code{0}; // ENOSPC, EROFS, or 0: idle
char g_folder[4096];        // with a trailing '/'
std::size_t g_folderLength = 0;

bool under(const char* path) {
    return path && std::strncmp(path, g_folder, g_folderLength) == 0;
}

// A path as given, made absolute against the working folder.
bool pathUnder(const char* path) {
    if (!path) {
        return false;
    }
    if (path[0] == '/') {
        return under(path);
    }
    char full[4096];
    if (!::getcwd(full, sizeof full)) {
        return false;
    }
    const std::size_t n = std::strlen(full);
    std::snprintf(full + n, sizeof full - n, "/%s", path);
    return under(full);
}

bool fdUnder(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) {
        return false;
    }
    target[n] = '\0';
    return under(target);
}

// The failure for a write to this descriptor, or 0.
int writeFault(int fd) {
    const int code = g_code.load();
    return code != 0 && fdUnder(fd) ? code : 0;
}

// The failure for changing this path (read-only disk only), or 0.
int changeFault(const char* path) {
    return g_code.load() == EROFS && pathUnder(path) ? EROFS : 0;
}

bool writes(int flags) {
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0;
}

template <class F> F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

template <class T> T failWith(int code, T value) {
    errno = code;
    return value;
}

} // namespace

extern "C" {

// Names the folder (absolute, no trailing '/') whose writes fail with `code` (ENOSPC or
// EROFS); a null folder or 0 makes the disk whole again.
__attribute__((visibility("default"))) void hj_faulty_disk_set(const char* folder, int code) {
    g_code.store(0);
    if (!folder || code == 0) {
        return;
    }
    std::snprintf(g_folder, sizeof g_folder, "%s/", folder);
    g_folderLength = std::strlen(g_folder);
    g_code.store(code);
}

__attribute__((visibility("default"))) ssize_t write(int fd, const void* buffer, size_t count) {
    static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    if (const int code = writeFault(fd)) {
        return failWith<ssize_t>(code, -1);
    }
    return next(fd, buffer, count);
}

__attribute__((visibility("default"))) ssize_t writev(int fd, const iovec* v, int n) {
    static const auto next = real<ssize_t (*)(int, const iovec*, int)>("writev");
    if (const int code = writeFault(fd)) {
        return failWith<ssize_t>(code, -1);
    }
    return next(fd, v, n);
}

__attribute__((visibility("default"))) ssize_t pwrite(int fd, const void* buffer, size_t count, off_t at) {
    static const auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (const int code = writeFault(fd)) {
        return failWith<ssize_t>(code, -1);
    }
    return next(fd, buffer, count, at);
}

__attribute__((visibility("default"))) ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t at) {
    static const auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
    if (const int code = writeFault(fd)) {
        return failWith<ssize_t>(code, -1);
    }
    return next(fd, buffer, count, at);
}

__attribute__((visibility("default"))) int fsync(int fd) {
    static const auto next = real<int (*)(int)>("fsync");
    if (const int code = writeFault(fd)) {
        return failWith(code, -1);
    }
    return next(fd);
}

__attribute__((visibility("default"))) int fdatasync(int fd) {
    static const auto next = real<int (*)(int)>("fdatasync");
    if (const int code = writeFault(fd)) {
        return failWith(code, -1);
    }
    return next(fd);
}

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
    static const auto next = real<int (*)(const char*, int, ...)>("open");
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    if (writes(flags) && changeFault(path)) {
        return failWith(EROFS, -1);
    }
    return next(path, flags, mode);
}

// The same function in the C library on this platform.
__attribute__((visibility("default"))) int open64(const char* path, int flags, ...)
    __attribute__((alias("open")));

__attribute__((visibility("default"))) int rename(const char* from, const char* to) {
    static const auto next = real<int (*)(const char*, const char*)>("rename");
    if (changeFault(from) || changeFault(to)) {
        return failWith(EROFS, -1);
    }
    return next(from, to);
}

__attribute__((visibility("default"))) int unlink(const char* path) {
    static const auto next = real<int (*)(const char*)>("unlink");
    if (changeFault(path)) {
        return failWith(EROFS, -1);
    }
    return next(path);
}

// A new folder takes a block of the disk (on every disk file system, tmpfs aside), so a
// full disk refuses it too.
__attribute__((visibility("default"))) int mkdir(const char* path, mode_t mode) {
    static const auto next = real<int (*)(const char*, mode_t)>("mkdir");
    const int code = g_code.load();
    if (code != 0 && pathUnder(path)) {
        return failWith(code, -1);
    }
    return next(path, mode);
}

__attribute__((visibility("default"))) int ftruncate(int fd, off_t length) {
    static const auto next = real<int (*)(int, off_t)>("ftruncate");
    if (g_code.load() == EROFS && writeFault(fd)) {
        return failWith(EROFS, -1);
    }
    return next(fd, length);
}

} // extern "C"
