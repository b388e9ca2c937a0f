#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hj::reports {

// The report library's block scrambling: a 64-bit block cipher of the TEA family in CBC
// mode, keyed by the MD5 digest of a pass text the caller supplies. It only keeps names
// in stored reports from being read at a glance; it is scrambling, not encryption, and
// protects nothing against anyone who has the pass text or looks for it.
// No state lives between calls: the key and the chaining value belong to the call, so
// threads never share them. Thread safety: reentrant. Signal safety: the block and
// buffer routines over caller storage allocate nothing.

struct ScrambleKey {
    std::array<std::uint32_t, 4> words{};
    // From the 16-byte MD5 digest of the pass text, four big-endian words.
    static ScrambleKey fromPassText(std::string_view passText);
};

// One block (two big-endian words y, z) forward and back: 32 rounds, delta 0x9E3779B9.
void scrambleBlock(const ScrambleKey& key, std::uint32_t& y, std::uint32_t& z);
void unscrambleBlock(const ScrambleKey& key, std::uint32_t& y, std::uint32_t& z);

// A buffer back to its plain bytes: whole 8-byte blocks in CBC mode from a chaining
// value of eight 0xFF bytes; a last part of fewer than 8 bytes is xored with the
// scrambled chaining value. `out` may equal `in`.
void unscrambleBuffer(const ScrambleKey& key, const std::uint8_t* in, std::uint8_t* out, std::size_t size);
// The inverse, for data the library reads back with unscrambleBuffer.
void scrambleBuffer(const ScrambleKey& key, const std::uint8_t* in, std::uint8_t* out, std::size_t size);
std::string unscramble(const ScrambleKey& key, std::string_view bytes);
std::string scramble(const ScrambleKey& key, std::string_view bytes);

// Base64 of RFC 4648 (standard alphabet, "=" padding, no line breaks).
std::size_t base64EncodedLength(std::size_t bytes);
std::string base64Encode(std::string_view bytes);
// Nothing (std::nullopt) for a text whose length is no multiple of 4, that holds a
// character outside the alphabet, or whose "=" padding stands anywhere but at the end
// of the last group. The empty text decodes to empty bytes.
std::optional<std::string> base64Decode(std::string_view text);

} // namespace hj::reports
