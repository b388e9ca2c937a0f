// The upgrader: started by the program with the program's own path, it waits until the
// program has ended, puts the downloaded "<program>.new" in its place (keeping the
// previous file as "<program>.old") and starts the new program. It always ends with
// exit code 0; what went wrong is told on stderr and, when there is a display, in a box.
#include <QApplication>
#include <QMessageBox>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The program names itself here (its process id) before it starts the upgrader.
constexpr char kWaitVariable[] = "HJ_RESTART_WAIT";
constexpr auto kStep = std::chrono::milliseconds(100);

std::chrono::milliseconds giveUpAfter() {
    // Tests shorten the wait; a user never sets this.
    if (const char* ms = std::getenv("HJ_UPGRADER_GIVE_UP_MS"); ms != nullptr && *ms != '\0') {
        return std::chrono::milliseconds(std::strtol(ms, nullptr, 10));
    }
    return std::chrono::seconds(60);
}

bool hasDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr &&
        (std::strcmp(platform, "offscreen") == 0 || std::strcmp(platform, "minimal") == 0)) {
        return false;
    }
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

void tell(int argc, char** argv, const std::string& text, QMessageBox::Icon icon) {
    std::fprintf(stderr, "%s\n", text.c_str());
    if (hasDisplay()) {
        QApplication app(argc, argv);
        QMessageBox box(icon, QStringLiteral("提示"), QString::fromStdString(text), QMessageBox::Ok);
        box.exec();
    }
}

// The causes an upgrade meets, in the words the program uses for them; the system's own text
// only for the rare rest.
std::string causeOf(int code) {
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
    case EIO:
        return "磁盘读写出错";
    case EXDEV:
        return "文件不在同一个磁盘上";
    case ETXTBSY:
        return "文件正在被使用";
    case ENOENT:
        return "文件不存在";
    case ENOEXEC:
        return "不是可以运行的程序";
    default:
        return std::string("系统错误：") + std::strerror(code);
    }
}

std::string reason() {
    return causeOf(errno);
}

// A descriptor that becomes readable when the process ends; -1 when it is gone already.
int watchProcess(const char* waitValue) {
    if (waitValue == nullptr) {
        return -1;
    }
    const long pid = std::strtol(waitValue, nullptr, 10);
    if (pid <= 0 || pid == ::getpid()) {
        return -1;
    }
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

bool processRuns(int pidfd) {
    if (pidfd < 0) {
        return false;
    }
    pollfd p{pidfd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

// A file that a running process was started from cannot be opened for writing.
bool fileInUse(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == ETXTBSY;
}

// Waits, a step at a time, until the program has ended and its file is free; false when
// that has not happened in time.
bool waitUntilFree(const std::string& target) {
    const int pidfd = watchProcess(std::getenv(kWaitVariable));
    const auto deadline = Clock::now() + giveUpAfter();
    bool free = false;
    while (true) {
        free = !processRuns(pidfd) && !fileInUse(target);
        if (free || Clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(kStep);
    }
    if (pidfd >= 0) {
        ::close(pidfd);
    }
    return free;
}

// On failure errno holds the cause of the first step that failed.
bool copyFile(const std::string& from, const std::string& to, mode_t mode) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (out < 0) {
        const int cause = errno;
        ::close(in);
        errno = cause;
        return false;
    }
    char buffer[65536];
    int cause = 0;
    while (cause == 0) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            cause = errno == EINTR ? 0 : errno;
            continue;
        }
        const ssize_t written = ::write(out, buffer, std::size_t(n));
        if (written != n) {
            cause = written < 0 ? errno : ENOSPC;
        }
    }
    if (::fsync(out) != 0 && cause == 0) {
        cause = errno;
    }
    ::close(in);
    if (::close(out) != 0 && cause == 0) {
        cause = errno;
    }
    if (cause != 0) {
        ::unlink(to.c_str());
        errno = cause;
    }
    return cause == 0;
}

bool start(const std::string& program, std::string& error) {
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    const int rc = ::posix_spawn(&child, path.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        error = causeOf(rc);
        return false;
    }
    return true;
}

// Puts `target`.new in place of `target` and starts it. Returns the failure text, or
// an empty text when the new program runs or there was nothing to do.
std::string replaceAndStart(const std::string& target) {
    const std::string fresh = target + ".new";
    const std::string old = target + ".old";
    struct stat freshStat {};
    if (::lstat(fresh.c_str(), &freshStat) != 0 || !S_ISREG(freshStat.st_mode)) {
        return {}; // no download to put in place: nothing is changed or started
    }
    struct stat targetStat {};
    const bool hadTarget = ::lstat(target.c_str(), &targetStat) == 0;
    mode_t mode = 0755;
    if (hadTarget) {
        if (!S_ISREG(targetStat.st_mode)) {
            return "升级没有完成：" + target + " 不是普通文件。原来的程序没有改变。";
        }
        mode = (targetStat.st_mode & 07777) | S_IXUSR;
        if (::unlink(old.c_str()) != 0 && errno != ENOENT) {
            return "升级没有完成：不能删除 " + old + "（" + reason() + "）。原来的程序没有改变。";
        }
        // The previous program stays as .old until the new one has started.
        if (::link(target.c_str(), old.c_str()) != 0 && !copyFile(target, old, mode)) {
            return "升级没有完成：不能保留原来的程序 " + old + "（" + reason() + "）。原来的程序没有改变。";
        }
    }
    if (::chmod(fresh.c_str(), mode) != 0 || ::rename(fresh.c_str(), target.c_str()) != 0) {
        const std::string why = reason();
        if (hadTarget) {
            ::unlink(old.c_str());
        }
        return "升级没有完成：不能替换 " + target + "（" + why + "）。原来的程序没有改变。";
    }
    std::string error;
    if (!start(target, error)) {
        if (hadTarget) {
            ::rename(old.c_str(), target.c_str());
        }
        return "新版本无法启动（" + error + "），已经恢复原来的程序。";
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        tell(argc, argv, "衡笺软件升级专用程序", QMessageBox::Information);
        return 0;
    }
    const std::string target = argv[1];
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && !waitUntilFree(target)) {
        tell(argc, argv, "升级没有完成：程序 " + target + " 一直没有结束。原来的程序没有改变。",
             QMessageBox::Warning);
        return 0;
    }
    const std::string failure = replaceAndStart(target);
    if (!failure.empty()) {
        tell(argc, argv, failure, QMessageBox::Warning);
    }
    return 0;
}
