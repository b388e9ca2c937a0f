#include "files/AtomicSave.h"

#include "files/RegularFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace hj::files {

namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool failed(SaveFailure& failure, const char* step, int code) {
    failure.step = step;
    failure.code = code;
    return false;
}

constexpr std::string_view kTemporaryMark = ".~hj";
constexpr std::size_t kTemporaryLetters = 6;
// Where the file system keeps no locks, a temporary unchanged this long is taken for a
// dead save's: no save runs for an hour.
constexpr time_t kUnlockedStaleSeconds = 3600;

bool isLetterOrDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the temporary `name` in the folder when it is this user's regular file that no
// running save holds. The name must still lead to the very file that was judged.
bool removeIfStale(int folder, const char* name, time_t now) {
    struct stat seen {};
    if (::fstatat(folder, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) ||
        seen.st_uid != ::geteuid() || seen.st_nlink != 1) {
        return false;
    }
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::openat(folder, name, O_RDONLY | flags);
    if (fd < 0 && errno == EACCES) {
        fd = ::openat(folder, name, O_WRONLY | flags); // a target that is write-only
    }
    if (fd < 0) {
        return false;
    }
    struct stat held {};
    bool stale = false;
    if (::fstat(fd, &held) == 0 && sameFile(held, seen)) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            stale = true;
        } else if (errno != EWOULDBLOCK && errno != EINTR) {
            stale = now - held.st_mtime > kUnlockedStaleSeconds;
        }
    }
    struct stat again {};
    const bool removed = stale && ::fstatat(folder, name, &again, AT_SYMLINK_NOFOLLOW) == 0 &&
                         sameFile(again, held) && ::unlinkat(folder, name, 0) == 0;
    ::close(fd);
    return removed;
}

int removeTemporaries(const std::string& folder, std::string_view base) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return 0;
    }
    const time_t now = ::time(nullptr);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (isSaveTemporaryName(entry->d_name, base) && removeIfStale(::dirfd(dir), entry->d_name, now)) {
            ++removed;
        }
    }
    ::closedir(dir);
    return removed;
}

// A temporary file of a fresh name beside the target, made with open() so that a new file
// gets its mode less the umask from the kernel (asking for the umask would change it for a
// moment under every other thread). It is locked for as long as the save runs.
int createTemporary(const std::string& path, mode_t mode, std::string& temp) {
    static std::atomic<unsigned> made{0};
    static constexpr char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int attempt = 0; attempt < 100; ++attempt) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        std::uint64_t seed = std::uint64_t(now.tv_nsec) ^ (std::uint64_t(now.tv_sec) << 30) ^
                             (std::uint64_t(::getpid()) << 40) ^
                             (std::uint64_t(made.fetch_add(1)) * 0x9E3779B97F4A7C15ULL);
        temp = path;
        temp += kTemporaryMark;
        for (std::size_t i = 0; i < kTemporaryLetters; ++i) {
            temp += kLetters[seed % 62];
            seed /= 62;
        }
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return fd;
        }
        // The lock is how another save tells this running one from a dead one. A file
        // system without locks still saves.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        // Another save may have judged the file in the moment before the lock and removed
        // it: then the name is gone and a new one is made.
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

bool isSaveTemporaryName(std::string_view name, std::string_view base) {
    const std::size_t tail = kTemporaryMark.size() + kTemporaryLetters;
    if (name.size() <= tail || (!base.empty() && name.size() != base.size() + tail)) {
        return false;
    }
    const std::string_view head = name.substr(0, name.size() - tail);
    if (!base.empty() && head != base) {
        return false;
    }
    const std::string_view end = name.substr(head.size());
    return end.substr(0, kTemporaryMark.size()) == kTemporaryMark &&
           std::all_of(end.begin() + std::ptrdiff_t(kTemporaryMark.size()), end.end(), isLetterOrDigit);
}

int removeStaleTemporaries(const std::string& path) {
    const std::string base = baseName(path);
    return base.empty() ? 0 : removeTemporaries(folderOf(path), base);
}

int removeStaleTemporariesIn(const std::string& folder) {
    return removeTemporaries(folder.empty() ? std::string(".") : folder, {});
}

std::string systemErrorText(int code) {
    switch (code) {
    case ENOSPC:
        return "磁盘空间不足";
    case EDQUOT:
        return "超出了磁盘配额";
    case EROFS:
        return "磁盘是只读的";
    case EACCES:
    case EPERM:
        return "没有写入权限";
    case ENOENT:
        return "文件夹不存在";
    case ENOTDIR:
        return "路径中有一段不是文件夹";
    case EISDIR:
        return "同名的文件夹已经存在";
    case EIO:
        return "磁盘读写出错";
    case EFBIG:
        return "文件太大";
    case ENAMETOOLONG:
        return "文件名太长";
    case EMFILE:
    case ENFILE:
        return "打开的文件太多";
    default:
        return std::strerror(code);
    }
}

bool writeAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool replaceFileAtomically(const std::string& path, std::string_view bytes, SaveFailure& failure,
                           int newFileMode, bool forceMode) {
    // The mode the temporary file is made with, and the one it is given after (-1: none,
    // the kernel's umask applies).
    mode_t createMode = 0600;
    int setMode = newFileMode;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return failed(failure, "不能替换原文件", EISDIR);
        }
        // As a text editor does: a file its owner made read-only is not replaced behind them.
        if (::access(path.c_str(), W_OK) != 0) {
            return failed(failure, "原文件不能写入", errno);
        }
        if (!forceMode || newFileMode < 0) {
            setMode = static_cast<int>(st.st_mode & 07777);
        }
    } else if (newFileMode < 0) {
        createMode = 0666;
    }
    // Copies of the data that killed saves left beside the file go before a new one is made.
    removeStaleTemporaries(path);
    std::string temp;
    const int fd = createTemporary(path, createMode, temp);
    if (fd < 0) {
        return failed(failure, "不能创建临时文件", errno);
    }
    // A second descriptor keeps the lock from the close (whose error counts) until the
    // rename is done.
    const int lockHolder = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    const auto release = [&] {
        if (lockHolder >= 0) {
            ::close(lockHolder);
        }
    };
    const auto abandon = [&](const char* step) {
        const int code = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        release();
        return failed(failure, step, code);
    };
    if (setMode >= 0 && ::fchmod(fd, static_cast<mode_t>(setMode)) != 0) {
        return abandon("不能设置权限");
    }
    // Every write and the flush are checked before the rename: a full disk must never
    // put an empty or cut file in the old one's place.
    if (!writeAll(fd, bytes)) {
        return abandon("写入失败");
    }
    if (::fsync(fd) != 0) {
        return abandon("写入失败");
    }
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        release();
        return failed(failure, "写入失败", code);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        release();
        return failed(failure, "不能替换原文件", code);
    }
    release();
    // The rename itself must reach the disk, or a power cut could bring the old name back.
    const int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool saveFileAtomically(const std::string& path, std::string_view bytes, std::string* error,
                        int newFileMode) {
    SaveFailure failure;
    if (replaceFileAtomically(path, bytes, failure, newFileMode)) {
        return true;
    }
    if (error) {
        *error = "无法保存文件 " + path + "：" + failure.step + "（" + systemErrorText(failure.code) + "）";
    }
    return false;
}

bool readWholeFile(const std::string& path, std::string& bytes, std::string* error, bool* missing,
                   std::int64_t maxBytes) {
    if (missing) {
        *missing = false;
    }
    const auto failed = [&](const std::string& why) {
        if (error) {
            *error = "无法读取文件 " + path + "（" + why + "）";
        }
        return false;
    };
    // A FIFO or device in the file's place is refused, not waited on; so is a file over
    // its bound, before it is read.
    std::string why;
    const int fd = openBoundedFile(path.c_str(), maxBytes, why);
    if (fd < 0) {
        if (missing) {
            *missing = errno == ENOENT;
        }
        return failed(why);
    }
    bytes.clear();
    const int code = readToEnd(fd, bytes, maxBytes);
    ::close(fd);
    if (code != 0) {
        bytes.clear();
        return failed(code == EFBIG && maxBytes >= 0 ? tooLargeText(-1, maxBytes) : readErrorText(code));
    }
    return true;
}

} // namespace hj::files
