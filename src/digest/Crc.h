#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hj::digest {

// CRC-32 of IEEE 802.3 / ISO-HDLC (reflected 0xEDB88320, initial all ones, final
// complement). 0 for a null buffer. Pass the previous result as `seed` to continue.
// Reentrant and allocation-free; the table is a compile-time constant, so it is safe
// in a fault handler.
std::uint32_t crc32OfBuffer(const void* data, std::size_t size, std::uint32_t seed = 0);

// CRC-16/XMODEM (polynomial 0x1021, initial 0, not reflected) over the bytes; 0 when empty.
std::uint16_t crc16OfBytes(std::string_view bytes);

// 32-bit left rotation.
constexpr std::uint32_t rotateLeft(std::uint32_t value, unsigned count) {
    count &= 31;
    return count == 0 ? value : (value << count) | (value >> (32 - count));
}

} // namespace hj::digest
