#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace hj::capture {

// Bounded little-endian reads of a byte block that comes from outside (debug data of a
// file): every read is checked against the block, and a failed one leaves the reader
// failed for good, so a parser reads on and checks once at the end of a record.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool ok() const { return m_ok; }
    std::size_t size() const { return m_size; }
    std::size_t position() const { return m_at; }
    bool seek(std::uint64_t at) {
        if (at > m_size) {
            m_ok = false;
            return false;
        }
        m_at = static_cast<std::size_t>(at);
        return m_ok;
    }
    bool skip(std::uint64_t count) { return seek(m_at + count); }
    std::size_t remaining() const { return m_size - m_at; }

    std::uint8_t u8() { return read<std::uint8_t>(); }
    std::uint16_t u16() { return read<std::uint16_t>(); }
    std::uint32_t u32() { return read<std::uint32_t>(); }
    std::uint64_t u64() { return read<std::uint64_t>(); }

    // `count` bytes as text; empty (and failed) when they are not all there.
    std::string_view bytes(std::size_t count) {
        if (!m_ok || count > m_size - m_at) {
            m_ok = false;
            return {};
        }
        const std::string_view text(reinterpret_cast<const char*>(m_data + m_at), count);
        m_at += count;
        return text;
    }

private:
    template <class T> T read() {
        T value{};
        if (!m_ok || sizeof(T) > m_size - m_at) {
            m_ok = false;
            return value;
        }
        std::memcpy(&value, m_data + m_at, sizeof(T));
        m_at += sizeof(T);
        return value;
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
    bool m_ok = true;
};

// LEB128, at most 10 bytes; a longer one fails the reader.
inline std::uint64_t leb128(ByteReader& r, bool isSigned) {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 70; shift += 7) {
        const std::uint8_t b = r.u8();
        if (!r.ok()) {
            return 0;
        }
        if (shift < 64) {
            value |= std::uint64_t(b & 0x7F) << shift;
        }
        if ((b & 0x80) == 0) {
            if (isSigned && shift + 7 < 64 && (b & 0x40) != 0) {
                value |= ~std::uint64_t(0) << (shift + 7);
            }
            return value;
        }
    }
    r.seek(r.size() + 1);
    return 0;
}

inline std::uint64_t uleb(ByteReader& r) {
    return leb128(r, false);
}

inline std::int64_t sleb(ByteReader& r) {
    return static_cast<std::int64_t>(leb128(r, true));
}

} // namespace hj::capture
