/*
 * Makes a scratch folder behave like a full or read-only disk, choosing the method once before
 * main. If a preloaded shim already exports its control function, the shim is used. Otherwise the
 * process tries a private mount namespace with tmpfs. Failing both, it re-executes itself with the
 * shim in LD_PRELOAD. FaultyDisk creates the folder (mounting tmpfs there if that method was
 * chosen); fail() then applies a fault, heal() removes it, and the destructor resets the shim or
 * detaches the mount.
 */
#include "support/FaultyDisk.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace hj::test {

namespace {

enum class Method { None, Tmpfs, Shim };
Method g_method = Method::None;

using SetFault = void (*)(const char*, int);

// Searches every loaded object for the shim's control function; null means the shim is not
// preloaded.
SetFault shim() {
    return reinterpret_cast<SetFault>(::dlsym(RTLD_DEFAULT, "hj_faulty_disk_set"));
}

// HJ_FAULTY_DISK=shim forces the shim even where mounting would work.
bool wantsShim() {
    const char* asked = std::getenv("HJ_FAULTY_DISK");
    return asked && std::strcmp(asked, "shim") == 0;
}

// A mount namespace of the process's own, and a tmpfs mounted in it as a try.
bool mayMount() {
    // Making / recursively private keeps mounts made later inside this namespace from propagating
    // out of it.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return false;
    }
    // unshare can succeed while mount is still refused, so a tiny tmpfs is actually mounted once
    // as proof.
    char probe[] = "/tmp/hj-mount-probe-XXXXXX";
    if (!::mkdtemp(probe)) {
        return false;
    }
    const bool mounted = ::mount("tmpfs", probe, "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0;
    if (mounted) {
        ::umount2(probe, MNT_DETACH);
    }
    ::rmdir(probe);
    return mounted;
}

// Rebuilds argv from the NUL-separated /proc/self/cmdline, puts the shim first in LD_PRELOAD while
// keeping any existing entries, and re-executes the same binary.
void restartUnderShim() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> args;
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = all.find('\0', at);
        args.push_back(all.substr(at, end - at));
        // The last argument may lack a trailing NUL; npos then ends the loop after taking it.
        at = end == std::string::npos ? all.size() : end + 1;
    }
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::string preload = HJ_FAULTY_DISK_SHIM;
    if (const char* old = std::getenv("LD_PRELOAD"); old && *old) {
        preload += ':';
        preload += old;
    }
    ::setenv("LD_PRELOAD", preload.c_str(), 1);
    ::setenv("HJ_FAULTY_DISK", "shim", 1);
    ::setenv("HJ_FAULTY_DISK_RESTARTED", "1", 1);
    ::execv("/proc/self/exe", argv.data());
}

// Runs before main, while the process has one thread: a mount namespace can only be
// left by a single-threaded process, and the shim must be loaded before anything writes.
__attribute__((constructor)) void chooseMethod() {
    if (shim()) {
        g_method = Method::Shim;
        return;
    }
    if (!wantsShim() && mayMount()) {
        g_method = Method::Tmpfs;
        return;
    }
    // The restart marker stops an exec loop: a restarted process that still lacks the shim stays
    // at None, and the constructor throws.
    if (!std::getenv("HJ_FAULTY_DISK_RESTARTED")) {
        restartUnderShim(); // returns only when it failed
    }
}

// Reads errno, so it must be called before anything else can change it.
[[noreturn]] void failed(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

const char* FaultyDisk::method() {
    switch (g_method) {
    case Method::Tmpfs:
        return "tmpfs";
    case Method::Shim:
        return "shim";
    case Method::None:
        break;
    }
    return "none";
}

// m_scratch is declared before m_path, so it is constructed first and can name the folder.
FaultyDisk::FaultyDisk() : m_path(m_scratch.file("disk")) {
    if (g_method == Method::None) {
        throw std::runtime_error(
            "no faulty disk: this process may not mount, and the shim " HJ_FAULTY_DISK_SHIM
            " was not loaded");
    }
    if (::mkdir(m_path.c_str(), 0755) != 0) {
        failed("mkdir " + m_path);
    }
    if (g_method == Method::Tmpfs) {
        if (::mount("tmpfs", m_path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8m,mode=0755") != 0) {
            failed("mount tmpfs on " + m_path);
        }
        m_mounted = true;
    }
}

FaultyDisk::~FaultyDisk() {
    if (g_method == Method::Shim) {
        // Null and 0 return the shim to idle, so a later test's folder is not affected.
        shim()(nullptr, 0);
    }
    if (m_mounted) {
        ::umount2(m_path.c_str(), MNT_DETACH);
    }
}

void FaultyDisk::fail(Fault fault) {
    if (g_method == Method::Shim) {
        shim()(m_path.c_str(), fault == Fault::Full ? ENOSPC : EROFS);
        return;
    }
    if (fault == Fault::ReadOnly) {
        // A remount replaces the mount flags, so nosuid and nodev are repeated alongside
        // read-only.
        if (::mount(nullptr, m_path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                    nullptr) != 0) {
            failed("remount read-only " + m_path);
        }
        m_readOnly = true;
        return;
    }
    const std::string filler = m_path + "/.filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        failed("open " + filler);
    }
    // Writes 64 KiB blocks until write stops; on the 8 MiB tmpfs that takes about 128 blocks.
    static const char block[65536] = {};
    while (::write(fd, block, sizeof block) > 0) {
    }
    // Saved first, because close could overwrite errno.
    const int code = errno;
    ::close(fd);
    // Set even on failure, so heal() still removes whatever the filler took.
    m_filled = true;
    if (code != ENOSPC) {
        errno = code;
        failed("fill " + m_path);
    }
}

// Remounts writable before unlinking the filler, because an unlink on a read-only mount would
// fail.
void FaultyDisk::heal() {
    if (g_method == Method::Shim) {
        shim()(nullptr, 0);
        return;
    }
    if (m_readOnly) {
        if (::mount(nullptr, m_path.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV, nullptr) != 0) {
            failed("remount writable " + m_path);
        }
        m_readOnly = false;
    }
    if (m_filled) {
        ::unlink((m_path + "/.filler").c_str());
        m_filled = false;
    }
}

} // namespace hj::test
