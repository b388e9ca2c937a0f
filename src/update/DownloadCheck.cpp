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
    decltype(&::sodium_init) init = nullptr;
    decltype(&::crypto_sign_verify_detached) verify_detached = nullptr;
};
Sodium sodium;

hj::dynload::SystemLibrary& sodiumLibrary() {
    static hj::dynload::SystemLibrary library("libsodium.so.23", "libsodium23");
    return library;
}

bool loadSodium() {
    return sodiumLibrary().open([](hj::dynload::SystemLibrary& l) {
        l.bind(sodium.init, "sodium_init");
        l.bind(sodium.verify_detached, "crypto_sign_verify_detached");
    });
}

// The whole file, or an error text.
bool readWhole(const std::string& path, std::vector<unsigned char>& bytes, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = "下载的文件无法读取（" + std::string(std::strerror(errno)) + "）";
        return false;
    }
    struct stat st {};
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
    bytes.resize(std::size_t(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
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

DownloadCheck checkDownload(const std::string& path, const UpdateInfo& info, const Ed25519PublicKey& key) {
    if (!loadSodium()) {
        return failed("无法进行签名检查（" + sodiumLibrary().errorText() + "）");
    }
    if (sodium.init() < 0) {
        return failed("无法进行签名检查（libsodium 初始化失败）");
    }
    std::vector<unsigned char> bytes;
    std::string error;
    if (!readWhole(path, bytes, error)) {
        return failed(error);
    }
    const std::string digest = digest::digestToHex(digest::md5OfBuffer(bytes.data(), bytes.size()));
    if (digest != info.md5) {
        return failed("下载的文件与升级信息里的 MD5 不符");
    }
    if (sodium.verify_detached(info.signature.data(), bytes.data(), bytes.size(), key.data()) != 0) {
        return failed("下载的文件签名不对");
    }
    return DownloadCheck{true, {}};
}

} // namespace hj::update
