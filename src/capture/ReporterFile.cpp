/*
 * Opens a file handed to the reporter program, checks it and reads it whole, then splits its text
 * into "key=value" header lines and the report. readHandedOverFile opens the path without
 * following a link and refuses anything but a regular file of this user with mode 0600, one name
 * and at most maxSize bytes. It reads the file, then unlinks the name. readReporterFile then walks
 * the header lines up to the "[report]" mark and returns the offset of the report text.
 */
#include "capture/ReporterStart.h"

#include "files/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hj::capture {

bool readHandedOverFile(const std::string& path, std::string& bytes, std::string& why, std::size_t maxSize) {
    bytes.clear();
    const auto refuse = [&](const std::string& reason) {
        why = "不接受交接文件 " + path + "：" + reason;
        return false;
    };
    bool notRegular = false;
    struct stat st {};
    const int fd = files::openRegularFile(path.c_str(), O_NOFOLLOW, &notRegular, &st);
    if (fd < 0) {
        // With O_NOFOLLOW, a symbolic link at the path fails the open with ELOOP. A file that is
        // not regular is reported first.
        return refuse(notRegular       ? files::kNotRegularFileText
                      : errno == ELOOP ? "它是一个链接"
                                       : std::strerror(errno));
    }
    // From here the descriptor is open, so each refusal closes it.
    const auto refuseOpen = [&](const std::string& reason) {
        ::close(fd);
        return refuse(reason);
    };
    if (st.st_uid != ::geteuid()) {
        return refuseOpen("它属于另一个用户");
    }
    if ((st.st_mode & 07777) != 0600) {
        return refuseOpen("它的权限不是 0600");
    }
    if (st.st_nlink != 1) {
        return refuseOpen("它有不止一个名字");
    }
    if (std::uint64_t(st.st_size) > maxSize) {
        return refuseOpen("它太大");
    }
    // Read to its end, but never past the bound: it may grow meanwhile.
    bytes.resize(std::size_t(st.st_size) + 1);
    std::size_t done = 0;
    while (true) {
        // The buffer starts one byte past the stat size, so a full buffer means the file grew. It
        // then doubles, capped at maxSize + 1, and filling that cap means more than maxSize bytes.
        // Example: size 10 and maxSize 16 give a buffer of 11, then min(17, 22) = 17.
        if (done == bytes.size()) {
            if (bytes.size() > maxSize) {
                bytes.clear();
                return refuseOpen("它太大");
            }
            bytes.resize(std::min(maxSize + 1, bytes.size() * 2));
        }
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int code = errno;
            bytes.clear();
            return refuseOpen(std::strerror(code));
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    // Only the file read goes: not what another has put under its name since.
    struct stat named {};
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino) {
        ::unlink(path.c_str());
    }
    ::close(fd);
    return true;
}

std::size_t readReporterFile(const std::string& text,
                             const std::function<bool(std::string_view key, std::string_view value)>& field) {
    static constexpr std::string_view kMark = "[report]\n";
    // The mark counts only at the text's start or as a whole line. body is where the header ends:
    // 0, or the newline before the mark.
    const std::size_t body = text.starts_with(kMark) ? 0 : text.find("\n[report]\n");
    if (body == std::string::npos) {
        return std::string::npos;
    }
    std::size_t at = 0;
    while (at < body) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos || end > body) {
            end = body;
        }
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        const std::size_t eq = line.find('=');
        if (eq != std::string_view::npos && !field(line.substr(0, eq), line.substr(eq + 1))) {
            return std::string::npos;
        }
    }
    // Steps past the mark line. For example, body 12 gives 12 + 1 + 9 = 22.
    return body == 0 ? kMark.size() : body + 1 + kMark.size();
}

} // namespace hj::capture
