/*
 * Verifies a downloaded program file before it may replace the running one. checkDownload loads
 * libsodium on first use and builds one buffer holding signedPrefix(version) followed by the
 * file's bytes. It checks the MD5 of the file part, then verifies the Ed25519 signature over the
 * whole buffer, then requires the signed version to be newer than the running one. Each failure
 * returns ok false with a message.
 */
#include "update/DownloadCheck.h"

#include "digest/Md5.h"
#include "dynload/SystemLibrary.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace hj::update {

namespace {

DownloadCheck failed(std::string why) {
    return DownloadCheck{false, std::move(why)};
}

// libsodium is opened for the first check, not at the program's start.
struct Sodium {
    // Filled through bind() inside the open callback in loadSodium.
    decltype(&::sodium_init) init = nullptr;
    decltype(&::crypto_sign_verify_detached) verify_detached = nullptr;
};
Sodium sodium;

hj::dynload::SystemLibrary& sodiumLibrary() {
    // A function-local static, so the library object is created on first use and shared by every
    // later check.
    static hj::dynload::SystemLibrary library("libsodium.so.23", "libsodium23");
    return library;
}

bool loadSodium() {
    return sodiumLibrary().open([](hj::dynload::SystemLibrary& l) {
        l.bind(sodium.init, "sodium_init");
        l.bind(sodium.verify_detached, "crypto_sign_verify_detached");
    });
}

// The whole file after the `offset` bytes already in `bytes`, or an error text.
bool readWhole(const std::string& path, std::vector<unsigned char>& bytes, std::size_t offset,
               std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = "下载的文件无法读取（" + std::string(std::strerror(errno)) + "）";
        return false;
    }
    struct stat st {};
    // fstat on the already opened descriptor examines the very file that will be read, not
    // whatever the path names later.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "下载的文件不是普通文件";
        return false;
    }
    if (st.st_size <= 0 || st.st_size > kMaxProgramBytes) {
        ::close(fd);
        error = st.st_size <= 0 ? "下载的文件是空的" : "下载的文件过大";
        return false;
    }
    // resize keeps the offset bytes already in the buffer (the prefix) and appends room for the
    // whole file.
    bytes.resize(offset + std::size_t(st.st_size));
    std::size_t done = offset;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A read of 0 bytes before the buffer is full means the file shrank after fstat; this
        // fails rather than accepting a short file.
        if (n <= 0) {
            ::close(fd);
            error = "下载的文件无法读取";
            return false;
        }
        done += std::size_t(n);
    }
    ::close(fd);
    return true;
}

} // namespace

std::optional<Ed25519PublicKey> parsePublicKey(std::string_view hex) {
    Ed25519PublicKey key{};
    if (!decodeHex(hex, key.data(), key.size())) {
        return std::nullopt;
    }
    return key;
}

DownloadCheck checkDownload(const std::string& path, const UpdateInfo& info, const Ed25519PublicKey& key,
                            std::string_view runningVersion) {
    if (!loadSodium()) {
        return failed("无法进行签名检查（" + sodiumLibrary().errorText() + "）");
    }
    // sodium_init returns a negative value only on failure. A repeated call in a later check
    // returns 1 and passes.
    if (sodium.init() < 0) {
        return failed("无法进行签名检查（libsodium 初始化失败）");
    }
    // The signed message: the version, then the file, read in one buffer.
    const std::string prefix = signedPrefix(info.version);
    std::vector<unsigned char> message(prefix.begin(), prefix.end());
    std::string error;
    if (!readWhole(path, message, prefix.size(), error)) {
        return failed(error);
    }
    const unsigned char* file = message.data() + prefix.size();
    const std::string digest = digest::digestToHex(digest::md5OfBuffer(file, message.size() - prefix.size()));
    if (digest != info.md5) {
        return failed("下载的文件与升级信息里的 MD5 不符");
    }
    if (sodium.verify_detached(info.signature.data(), message.data(), message.size(), key.data()) != 0) {
        return failed("下载的文件签名不对");
    }
    const auto running = ProgramVersion::parse(runningVersion);
    if (running && !(info.version > *running)) {
        return failed("下载的文件版本 " + info.version.text() + " 不比正在运行的版本 " + running->text() +
                      " 新，不能用它替换");
    }
    return DownloadCheck{true, {}};
}

} // namespace hj::update
