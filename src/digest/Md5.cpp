/*
 * Computes MD5 digests: an Md5 object gathers bytes into 64-byte blocks, transform mixes each
 * block into four 32-bit state words, and finish pads the message, appends its bit length and
 * writes the state out as 16 bytes. md5OfBuffer and md5OfFile run that sequence over memory or a
 * whole file, and digestToHex renders a digest as 32 lowercase hex characters. finish feeds its
 * padding through update, so it must be the last call on an object.
 */
#include "digest/Md5.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace hj::digest {

namespace {

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr int kShift[64] = {
    7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
    14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
    4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21,
};

inline std::uint32_t rotl(std::uint32_t v, int c) {
    return (v << c) | (v >> (32 - c));
}

} // namespace

Md5::Md5() : m_state{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, m_buffer{} {}

void Md5::transform(const std::uint8_t block[64]) {
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
        // Words are read little-endian, byte 0 lowest, whatever the host's byte order.
        m[i] = std::uint32_t(block[i * 4]) | std::uint32_t(block[i * 4 + 1]) << 8 |
               std::uint32_t(block[i * 4 + 2]) << 16 | std::uint32_t(block[i * 4 + 3]) << 24;
    }
    std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    // Four groups of 16 steps each use their own mixing function and message-word order g; for
    // example step 17 reads word (5 * 17 + 1) % 16 = 6.
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // The four registers rotate each step, with only b receiving the newly mixed value.
        const std::uint32_t next = d;
        d = c;
        c = b;
        b = b + rotl(a + f + kSine[i] + m[g], kShift[i]);
        a = next;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void Md5::update(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The bytes waiting in m_buffer follow from the total bit count, so no separate fill counter
    // is kept; for example 70 bytes hashed so far leave 6.
    std::size_t used = (m_bitCount / 8) % 64;
    m_bitCount += std::uint64_t(size) * 8;
    if (used != 0) {
        const std::size_t take = size < 64 - used ? size : 64 - used;
        std::memcpy(m_buffer + used, bytes, take);
        used += take;
        bytes += take;
        size -= take;
        // A partial block that is still short just waits for more input.
        if (used < 64) {
            return;
        }
        transform(m_buffer);
    }
    while (size >= 64) {
        transform(bytes);
        bytes += 64;
        size -= 64;
    }
    if (size != 0) {
        std::memcpy(m_buffer, bytes, size);
    }
}

Md5Digest Md5::finish() {
    // The bit count is taken before padding, since the update calls below add to it.
    const std::uint64_t bits = m_bitCount;
    std::uint8_t pad[72] = {0x80};
    const std::size_t used = (bits / 8) % 64;
    // Padding runs to 56 bytes into a block, leaving room for the 8-byte length: 10 bytes waiting
    // need 46, while 60 waiting need 60 to reach the next block's 56.
    const std::size_t padLen = used < 56 ? 56 - used : 120 - used;
    update(pad, padLen);
    std::uint8_t length[8];
    for (int i = 0; i < 8; ++i) {
        length[i] = std::uint8_t(bits >> (8 * i));
    }
    update(length, 8);
    Md5Digest out{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            out[i * 4 + j] = std::uint8_t(m_state[i] >> (8 * j));
        }
    }
    return out;
}

Md5Digest md5OfBuffer(const void* data, std::size_t size) {
    Md5 md5;
    // A null buffer hashes as empty input, whatever size says.
    if (data != nullptr) {
        md5.update(data, size);
    }
    return md5.finish();
}

void digestToHex(const Md5Digest& digest, char out[33]) {
    static const char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < digest.size(); ++i) {
        out[i * 2] = kHex[digest[i] >> 4];
        out[i * 2 + 1] = kHex[digest[i] & 0x0f];
    }
    out[32] = '\0';
}

std::string digestToHex(const Md5Digest& digest) {
    char buf[33];
    digestToHex(digest, buf);
    return std::string(buf, 32);
}

bool md5OfFile(const std::string& path, Md5Digest& digest, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) {
            *error = std::strerror(errno);
        }
        return false;
    }
    Md5 md5;
    std::uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            // Interrupted reads are retried; any other read error closes the file and, when error
            // is given, stores the strerror text.
            if (errno == EINTR) {
                continue;
            }
            if (error) {
                *error = std::strerror(errno);
            }
            ::close(fd);
            return false;
        }
        md5.update(buf, std::size_t(n));
    }
    ::close(fd);
    digest = md5.finish();
    return true;
}

} // namespace hj::digest
