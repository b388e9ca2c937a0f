#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hj::digest {

// MD5 message digest (RFC 1321).
// Thread safety: an Md5 object is not shared; the free functions are reentrant.
// Signal safety: update() and finish() allocate nothing and may run in a fault handler.
using Md5Digest = std::array<std::uint8_t, 16>;

class Md5 {
public:
    Md5();
    void update(const void* data, std::size_t size);
    // Pads, appends the bit length and returns the digest; the object is then spent.
    Md5Digest finish();

private:
    void transform(const std::uint8_t block[64]);

    std::uint32_t m_state[4];
    std::uint64_t m_bitCount = 0;
    std::uint8_t m_buffer[64];
};

Md5Digest md5OfBuffer(const void* data, std::size_t size);
inline Md5Digest md5OfBytes(std::string_view bytes) {
    return md5OfBuffer(bytes.data(), bytes.size());
}

// 32 lower-case hexadecimal digits, byte order, high nibble first.
std::string digestToHex(const Md5Digest& digest);

// Writes the 32 hex digits and a terminating NUL into out[33] without allocating.
void digestToHex(const Md5Digest& digest, char out[33]);

// Digest of a file's bytes. Returns false (leaving digest untouched) when the file
// cannot be opened or read: an unreadable file is an error, not the digest of nothing.
// An empty file is readable and gives the digest of the empty message.
bool md5OfFile(const std::string& path, Md5Digest& digest, std::string* error = nullptr);

} // namespace hj::digest
