/*
 * Tests the report scrambler and the Base64 helpers. Scrambling keeps the length and works on
 * 8-byte blocks of two big-endian 32-bit words, chained from a start value of eight 0xFF bytes,
 * with a keystream for a partial tail. Unscrambling must restore every length from 0 to 40, also
 * while several threads use their own keys. Base64 uses padding, and decoding returns an empty
 * optional for malformed text.
 */
#include "reports/Scramble.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace hj::reports;

TEST(Scramble, RoundTripOfEveryLength) {
    const ScrambleKey key = ScrambleKey::fromPassText("秘密");
    std::string data;
    for (int n = 0; n <= 40; ++n) {
        const std::string scrambled = scramble(key, data);
        ASSERT_EQ(scrambled.size(), data.size());
        // Only from 4 bytes on must the output differ from the input.
        if (n >= 4) {
            EXPECT_NE(scrambled, data);
        }
        EXPECT_EQ(unscramble(key, scrambled), data) << n;
        data += static_cast<char>('a' + n % 26);
    }
    // The block functions work on the two words in place and undo each other on their own.
    std::uint32_t y = 0x01234567, z = 0x89ABCDEF;
    scrambleBlock(key, y, z);
    EXPECT_FALSE(y == 0x01234567 && z == 0x89ABCDEF);
    unscrambleBlock(key, y, z);
    EXPECT_EQ(y, 0x01234567u);
    EXPECT_EQ(z, 0x89ABCDEFu);
}

TEST(Scramble, TwelveBytesAreOneBlockAndAKeystreamTail) {
    const ScrambleKey key = ScrambleKey::fromPassText("pass");
    const std::string in = "0123456789AB";
    const std::string out = unscramble(key, in);
    // The first 8 bytes: the block unscrambled and xored with eight 0xFF.
    std::uint32_t y = 0x30313233, z = 0x34353637;
    unscrambleBlock(key, y, z);
    const std::uint8_t head[8] = {static_cast<std::uint8_t>(y >> 24), static_cast<std::uint8_t>(y >> 16),
                                  static_cast<std::uint8_t>(y >> 8),  static_cast<std::uint8_t>(y),
                                  static_cast<std::uint8_t>(z >> 24), static_cast<std::uint8_t>(z >> 16),
                                  static_cast<std::uint8_t>(z >> 8),  static_cast<std::uint8_t>(z)};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(static_cast<std::uint8_t>(out[static_cast<std::size_t>(i)]), head[i] ^ 0xFF) << i;
    }
    // The last 4: xored with the scrambled chaining value (the first cipher block).
    std::uint32_t cy = 0x30313233, cz = 0x34353637;
    // The tail's keystream is that first cipher block scrambled once more, its bytes taken from cy
    // high byte first.
    scrambleBlock(key, cy, cz);
    const std::uint8_t stream[4] = {static_cast<std::uint8_t>(cy >> 24), static_cast<std::uint8_t>(cy >> 16),
                                    static_cast<std::uint8_t>(cy >> 8), static_cast<std::uint8_t>(cy)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(static_cast<std::uint8_t>(out[8 + static_cast<std::size_t>(i)]),
                  static_cast<std::uint8_t>(in[8 + static_cast<std::size_t>(i)]) ^ stream[i]);
    }
}

TEST(Scramble, ThreadsWithTheirOwnKeysDoNotDisturbEachOther) {
    // The exception thread and the sending thread may work at the same moment.
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so the vector needs no lock while they run.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            const ScrambleKey key = ScrambleKey::fromPassText("key " + std::to_string(t));
            const std::string data = "report of thread " + std::to_string(t) + " with some length";
            for (int i = 0; i < 2000; ++i) {
                if (unscramble(key, scramble(key, data)) != data) {
                    ++failures[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(Base64, Rfc4648Vectors) {
    const struct {
        const char* plain;
        const char* coded;
    } vectors[] = {{"", ""},
                   {"f", "Zg=="},
                   {"fo", "Zm8="},
                   {"foo", "Zm9v"},
                   {"foob", "Zm9vYg=="},
                   {"fooba", "Zm9vYmE="},
                   {"foobar", "Zm9vYmFy"}};
    for (const auto& v : vectors) {
        EXPECT_EQ(base64Encode(v.plain), v.coded);
        const auto back = base64Decode(v.coded);
        ASSERT_TRUE(back.has_value()) << v.coded;
        EXPECT_EQ(*back, v.plain);
        // The encoded length counts padding: 4 bytes give 8 characters, and 5 bytes also give 8.
        EXPECT_EQ(base64EncodedLength(std::string_view(v.plain).size()), std::string_view(v.coded).size());
    }
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all += static_cast<char>(i);
    }
    // Every byte value from 0 to 255, including those outside ASCII, must survive the round trip.
    EXPECT_EQ(base64Decode(base64Encode(all)), all);
}

TEST(Base64, RejectsWhatIsNotBase64) {
    // Rejected: a length not a multiple of four, characters outside the alphabet, a newline or
    // space, data after padding, padding that starts a group or sits mid-group, and three padding
    // characters.
    for (const char* bad :
         {"Zm9", "Zm9v!A==", "Zm9v\nYg==", "Zg=a", "Z===", "=Zg=", "Zm=v", "Zm9vYg==Zm9v", "Zm 9"}) {
        EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
    }
}
