// Preloaded into the Upgrader by its tests: fails one of the calls that put the new
// program in place with the error a test names, the way a full, read-only or failing disk
// would.
//   HJ_FAIL_CALL=rename|keep   rename: the move of "<program>.new" over the program fails;
//                              keep: the previous program cannot be kept as ".old" (the hard
//                              link is refused and the copy's writes fail)
//   HJ_FAIL_ERRNO=<number>     the error they fail with
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

bool failing(const char* call) {
    const char* which = std::getenv("HJ_FAIL_CALL");
    return which != nullptr && std::strcmp(which, call) == 0;
}

int failure() {
    const char* code = std::getenv("HJ_FAIL_ERRNO");
    return code != nullptr ? std::atoi(code) : EIO;
}

bool endsWith(const std::string& text, const char* tail) {
    const std::size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

bool isKeptCopy(int fd) {
    char link[64];
    char path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    return n > 0 && endsWith(std::string(path, std::size_t(n)), ".old");
}

template <class F> F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int rename(const char* from, const char* to) {
    static const auto next = real<int (*)(const char*, const char*)>("rename");
    if (failing("rename") && endsWith(from, ".new")) {
        errno = failure();
        return -1;
    }
    return next(from, to);
}

__attribute__((visibility("default"))) int link(const char* from, const char* to) {
    static const auto next = real<int (*)(const char*, const char*)>("link");
    if (failing("keep")) {
        errno = EXDEV; // the copy is made instead
        return -1;
    }
    return next(from, to);
}

__attribute__((visibility("default"))) ssize_t write(int fd, const void* buffer, size_t count) {
    static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    if (failing("keep") && isKeptCopy(fd)) {
        errno = failure();
        return -1;
    }
    return next(fd, buffer, count);
}

} // extern "C"
