/*
 * Scrambles and unscrambles byte buffers with a 32-round block routine keyed by the MD5 digest of
 * a pass text, and converts bytes to and from Base64 text. fromPassText turns the digest into four
 * big-endian key words. scrambleBytes adapts the word-pair routines to 8-byte big-endian blocks,
 * and the buffer routines chain whole blocks from a chaining value of eight 0xFF bytes. A short
 * tail is xored with a forward-scrambled chaining value in both directions. The string wrappers
 * allocate an output of the input's length, and Base64 then carries the scrambled bytes as text.
 */
#include "reports/Scramble.h"

#include "digest/Md5.h"

#include <cstring>

namespace hj::reports {

namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9u;

std::uint32_t readBig(const std::uint8_t* p) {
    // Reads the first byte as the most significant, so the bytes 01 02 03 04 become 0x01020304.
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void writeBig(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

void scrambleBytes(const ScrambleKey& key, std::uint8_t block[8], bool forward) {
    // Both directions go through this one conversion, so the byte order of stored blocks always
    // matches what the rounds see.
    std::uint32_t y = readBig(block);
    std::uint32_t z = readBig(block + 4);
    if (forward) {
        scrambleBlock(key, y, z);
    } else {
        unscrambleBlock(key, y, z);
    }
    writeBig(block, y);
    writeBig(block + 4, z);
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    return c == '+' ? 62 : c == '/' ? 63 : -1;
}

} // namespace

ScrambleKey ScrambleKey::fromPassText(std::string_view passText) {
    const digest::Md5Digest d = digest::md5OfBytes(passText);
    ScrambleKey key;
    // Word i comes from digest bytes 4i to 4i+3.
    for (int i = 0; i < 4; ++i) {
        key.words[static_cast<std::size_t>(i)] = readBig(d.data() + 4 * i);
    }
    return key;
}

void scrambleBlock(const ScrambleKey& key, std::uint32_t& y, std::uint32_t& z) {
    const auto& k = key.words;
    std::uint32_t sum = 0;
    // sum grows by kDelta each round, wrapping modulo 2^32.
    for (int round = 0; round < 32; ++round) {
        sum += kDelta;
        y += (z << 4) + (z ^ k[0]) + ((z >> 5) ^ sum) + k[1];
        z += (y << 4) + (k[2] ^ y) + ((y >> 5) ^ sum) + k[3];
    }
}

void unscrambleBlock(const ScrambleKey& key, std::uint32_t& y, std::uint32_t& z) {
    const auto& k = key.words;
    // Starts from the sum the forward pass ends with, kDelta * 32 wrapped, and undoes the rounds
    // in reverse, z before y.
    std::uint32_t sum = kDelta * 32;
    for (int round = 0; round < 32; ++round) {
        z -= (y << 4) + (k[2] ^ y) + ((y >> 5) ^ sum) + k[3];
        y -= (z << 4) + (z ^ k[0]) + ((z >> 5) ^ sum) + k[1];
        sum -= kDelta;
    }
}

void unscrambleBuffer(const ScrambleKey& key, const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
    std::uint8_t chain[8];
    std::memset(chain, 0xFF, sizeof chain);
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        std::uint8_t cipher[8];
        // The ciphertext is copied before out is written, so it can still become the next chaining
        // value when out equals in.
        std::memcpy(cipher, in + at, 8);
        std::uint8_t block[8];
        std::memcpy(block, cipher, 8);
        scrambleBytes(key, block, false);
        for (int i = 0; i < 8; ++i) {
            out[at + static_cast<std::size_t>(i)] = block[i] ^ chain[i];
        }
        std::memcpy(chain, cipher, 8);
    }
    // The tail scrambles the chaining value forward, just as scrambleBuffer does, so xoring the
    // same stream restores it. For size 11 the bytes 8 to 10 use the scrambled ciphertext of block
    // 0; below 8 bytes the 0xFF value is used.
    if (at < size) {
        scrambleBytes(key, chain, true);
        for (std::size_t i = 0; at + i < size; ++i) {
            out[at + i] = in[at + i] ^ chain[i];
        }
    }
}

void scrambleBuffer(const ScrambleKey& key, const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
    std::uint8_t chain[8];
    std::memset(chain, 0xFF, sizeof chain);
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        std::uint8_t block[8];
        for (int i = 0; i < 8; ++i) {
            // Each plaintext block is xored with the previous output block (0xFF bytes for the
            // first) before scrambling. Its input bytes are read before out is written, so in
            // place works.
            block[i] = in[at + static_cast<std::size_t>(i)] ^ chain[i];
        }
        scrambleBytes(key, block, true);
        std::memcpy(out + at, block, 8);
        std::memcpy(chain, block, 8);
    }
    if (at < size) {
        scrambleBytes(key, chain, true);
        for (std::size_t i = 0; at + i < size; ++i) {
            out[at + i] = in[at + i] ^ chain[i];
        }
    }
}

std::string unscramble(const ScrambleKey& key, std::string_view bytes) {
    std::string out(bytes.size(), '\0');
    unscrambleBuffer(key, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                     reinterpret_cast<std::uint8_t*>(out.data()), bytes.size());
    return out;
}

std::string scramble(const ScrambleKey& key, std::string_view bytes) {
    std::string out(bytes.size(), '\0');
    scrambleBuffer(key, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                   reinterpret_cast<std::uint8_t*>(out.data()), bytes.size());
    return out;
}

std::size_t base64EncodedLength(std::size_t bytes) {
    // Every started group of three bytes takes four characters: 4 bytes give 8, and 0 gives 0.
    return bytes / 3 * 4 + (bytes % 3 != 0 ? 4 : 0);
}

std::string base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve(base64EncodedLength(bytes.size()));
    std::size_t i = 0;
    const auto byte = [&](std::size_t at) {
        // Goes through unsigned char so bytes above 0x7F do not sign-extend into the shifted
        // value.
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]));
    };
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form a 24-bit value split into four 6-bit indices: "Man" gives "TWFu".
        const std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One leftover byte gives two characters and "=="; two leftover bytes give three characters
    // and "=".
    if (bytes.size() - i == 1) {
        const std::uint32_t v = byte(i) << 16;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (bytes.size() - i == 2) {
        const std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    // Empty text passes this check and the loop does nothing, so it decodes to an empty string.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t g = 0; g < text.size(); g += 4) {
        const bool last = g + 4 == text.size();
        int values[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[g + static_cast<std::size_t>(k)];
            // '=' is accepted only in the third or fourth place of the last group. After it any
            // other character fails, so "QQ=A" is refused while "QQ==" gives "A".
            if (c == '=' && last && k >= 2) {
                values[k] = 0;
                ++padding;
                continue;
            }
            if (padding > 0) {
                return std::nullopt; // a character after the padding
            }
            values[k] = base64Value(c);
            if (values[k] < 0) {
                return std::nullopt;
            }
        }
        const std::uint32_t v = std::uint32_t(values[0]) << 18 | std::uint32_t(values[1]) << 12 |
                                std::uint32_t(values[2]) << 6 | std::uint32_t(values[3]);
        // v holds at most 24 bits, so each shifted and masked piece fits one byte; padding drops
        // the last one or two bytes.
        out += static_cast<char>(v >> 16);
        if (padding < 2) {
            out += static_cast<char>((v >> 8) & 0xFF);
        }
        if (padding < 1) {
            out += static_cast<char>(v & 0xFF);
        }
    }
    return out;
}

} // namespace hj::reports
