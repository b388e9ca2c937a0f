#include "files/AtomicSave.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hj::files {

namespace {

bool fail(std::string* error, const std::string& path, const char* what, int code) {
    if (error) {
        *error = "无法保存文件 " + path + "：" + what + "（" + std::strerror(code) + "）";
    }
    return false;
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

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

bool saveFileAtomically(const std::string& path, std::string_view bytes, std::string* error,
                        int newFileMode) {
    mode_t mode = 0;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else if (newFileMode >= 0) {
        mode = static_cast<mode_t>(newFileMode);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return fail(error, path, "不能创建临时文件", errno);
    }
    const auto abandon = [&](const char* what) {
        const int code = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(error, path, what, code);
    };
    if (::fchmod(fd, mode) != 0) {
        return abandon("不能设置权限");
    }
    if (!writeAll(fd, bytes)) {
        return abandon("写入失败");
    }
    if (::fsync(fd) != 0) {
        return abandon("写入失败");
    }
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return fail(error, path, "写入失败", code);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return fail(error, path, "不能替换原文件", code);
    }
    // The rename itself must reach the disk, or a power cut could bring the old name back.
    const int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool readWholeFile(const std::string& path, std::string& bytes, std::string* error, bool* missing) {
    if (missing) {
        *missing = false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (missing) {
            *missing = errno == ENOENT;
        }
        if (error) {
            *error = "无法读取文件 " + path + "（" + std::strerror(errno) + "）";
        }
        return false;
    }
    bytes.clear();
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            if (error) {
                *error = "无法读取文件 " + path + "（" + std::strerror(errno) + "）";
            }
            ::close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

} // namespace hj::files
