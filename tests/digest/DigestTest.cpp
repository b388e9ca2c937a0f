/*
 * Checks the MD5 and CRC helpers against known digests. It covers one-shot MD5 of text, piecewise
 * Md5 updates, MD5 of a file and the error for a missing one, CRC-32 and CRC-16 of buffers, and
 * the rotateLeft bit helper.
 */
#include "digest/Crc.h"
#include "digest/Md5.h"
#include "support/ScratchDir.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace hj::digest;

TEST(Md5, Rfc1321Suite) {
    const struct {
        const char* text;
        const char* hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        // The digest is compared as lowercase hex text.
        EXPECT_EQ(digestToHex(md5OfBytes(c.text)), c.hex) << c.text;
    }
}

TEST(Md5, PiecewiseUpdateEqualsOneShot) {
    std::string text(1000, 'x');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = char('a' + i % 26);
    }
    Md5 md5;
    // Feeds 37-byte pieces, which never line up with MD5's 64-byte blocks. 1000 bytes make 27 full
    // pieces and a last piece of 1 byte, clipped by the min.
    for (std::size_t pos = 0; pos < text.size(); pos += 37) {
        md5.update(text.data() + pos, std::min<std::size_t>(37, text.size() - pos));
    }
    // The letters cycle a to z, so the text is not uniform and a wrongly ordered piece would
    // change the digest.
    EXPECT_EQ(md5.finish(), md5OfBytes(text));
}

TEST(Md5, FileDigestAndUnreadableFile) {
    hj::test::ScratchDir dir;
    const auto path = dir.file("f.bin");
    std::ofstream(path, std::ios::binary) << "abc";
    Md5Digest d{};
    ASSERT_TRUE(md5OfFile(path, d));
    EXPECT_EQ(digestToHex(d), "900150983cd24fb0d6963f7d28e17f72");

    const auto empty = dir.file("empty.bin");
    std::ofstream(empty, std::ios::binary).close();
    // An empty file must give the same digest as the empty string.
    ASSERT_TRUE(md5OfFile(empty, d));
    EXPECT_EQ(digestToHex(d), "d41d8cd98f00b204e9800998ecf8427e");

    std::string error;
    // A missing file returns false and, when an error pointer is given, fills in a message.
    EXPECT_FALSE(md5OfFile(dir.file("missing.bin"), d, &error));
    EXPECT_FALSE(error.empty());
}

TEST(Crc, KnownVectors) {
    EXPECT_EQ(crc32OfBuffer("abc", 3), 0x352441C2u);
    EXPECT_EQ(crc32OfBuffer("123456789", 9), 0xCBF43926u);
    // A null buffer gives 0 whatever length is passed.
    EXPECT_EQ(crc32OfBuffer(nullptr, 5), 0u);
    // Continuing from a previous result equals one pass.
    EXPECT_EQ(crc32OfBuffer("6789", 4, crc32OfBuffer("12345", 5)), 0xCBF43926u);
    EXPECT_EQ(crc16OfBytes(""), 0);
    EXPECT_EQ(crc16OfBytes("123456789"), 0x31C3);
    // The top bit wraps around to bit 0, giving 3. A rotation by 0 leaves the value unchanged.
    EXPECT_EQ(rotateLeft(0x80000001u, 1), 0x00000003u);
    EXPECT_EQ(rotateLeft(0x12345678u, 0), 0x12345678u);
}
