/*
 * Computes CRC-32 and CRC-16 checksums with 256-entry lookup tables built at compile time, so each
 * function only indexes a table and shifts, one byte per step.
 */
#include "digest/Crc.h"

#include <array>

namespace hj::digest {

namespace {

// The reflected polynomial built from its exponent list: each exponent e sets bit 31 - e.
constexpr std::uint32_t polynomialFromExponents() {
    constexpr int exps[] = {0, 1, 2, 4, 5, 7, 8, 10, 11, 12, 16, 22, 23, 26};
    std::uint32_t p = 0;
    for (int e : exps) {
        p |= 1u << (31 - e);
    }
    return p;
}
static_assert(polynomialFromExponents() == 0xEDB88320u);

constexpr std::array<std::uint32_t, 256> makeCrc32Table() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            // Eight shift steps per entry, one per bit of the index byte, xoring the polynomial in
            // whenever a 1 bit leaves the low end.
            c = (c & 1) ? polynomialFromExponents() ^ (c >> 1) : c >> 1;
        }
        t[i] = c;
    }
    return t;
}

constexpr std::array<std::uint16_t, 256> makeCrc16Table() {
    std::array<std::uint16_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        // The CRC-16 table is not reflected: the byte enters at the top and bit 15 decides the
        // xor.
        std::uint16_t c = std::uint16_t(i << 8);
        for (int k = 0; k < 8; ++k) {
            c = (c & 0x8000) ? std::uint16_t((c << 1) ^ 0x1021) : std::uint16_t(c << 1);
        }
        t[i] = c;
    }
    return t;
}

constexpr auto kCrc32Table = makeCrc32Table();
constexpr auto kCrc16Table = makeCrc16Table();

} // namespace

std::uint32_t crc32OfBuffer(const void* data, std::size_t size, std::uint32_t seed) {
    if (data == nullptr) {
        return 0;
    }
    const auto* p = static_cast<const std::uint8_t*>(data);
    // Complementing the seed undoes the final complement of an earlier result, so passing that
    // result continues the checksum across buffers.
    std::uint32_t c = ~seed;
    for (std::size_t i = 0; i < size; ++i) {
        c = kCrc32Table[(c ^ p[i]) & 0xff] ^ (c >> 8);
    }
    return ~c;
}

std::uint16_t crc16OfBytes(std::string_view bytes) {
    std::uint16_t c = 0;
    for (unsigned char b : bytes) {
        c = std::uint16_t((c << 8) ^ kCrc16Table[((c >> 8) ^ b) & 0xff]);
    }
    return c;
}

} // namespace hj::digest
