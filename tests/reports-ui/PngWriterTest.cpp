/*
 * Tests the indexed-colour PNG encoder and the colour quantizer that feeds it. Pictures are built
 * either as Qt RGB32 images passed through quantizeImage, or as IndexedImage noise filled in
 * directly. encodeIndexedPng or saveIndexedPng turns them into PNG bytes. Those bytes are split
 * into chunks by a small local parser, read back with QImage, or handed to pngcheck and a Python
 * zlib script. The tests expect a 256-entry palette even for few colours, IDAT data cut into
 * kMaxIdatChunk pieces, and refusal of pixel buffers that do not match the image size.
 */
#include "reports/PngWriter.h"
#include "reports/ColorQuantizer.h"
#include "support/ScratchDir.h"

#include <QImage>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

using namespace hj::reports;

namespace {

// One PNG chunk as stored. type holds the four ASCII letters, data the payload, and crc the
// checksum as read from the file, not recomputed.
struct Chunk {
    std::string type;
    std::string data;
    std::uint32_t crc = 0;
};

// Reads four bytes at `at` as an unsigned big-endian number. Each char goes through uint8_t first
// so that bytes above 0x7F do not sign-extend into the high bits.
std::uint32_t bigEndian(const std::string& s, std::size_t at) {
    return std::uint32_t(std::uint8_t(s[at])) << 24 | std::uint32_t(std::uint8_t(s[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(s[at + 2])) << 8 | std::uint32_t(std::uint8_t(s[at + 3]));
}

std::vector<Chunk> chunksOf(const std::string& png) {
    std::vector<Chunk> chunks;
    // Starts after the 8-byte signature. Each chunk takes 12 bytes for length, type and CRC plus
    // its data, and the loop stops once fewer than 12 bytes remain.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = bigEndian(png, at);
        Chunk c{png.substr(at + 4, 4), png.substr(at + 8, length), bigEndian(png, at + 8 + length)};
        chunks.push_back(c);
        at += 12 + length;
    }
    return chunks;
}

// A picture of `colours` distinct colours in stripes.
QImage stripes(int width, int height, int colours) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The colour index steps every 3 columns and every row, giving diagonal stripes. For
            // example, x=7 and y=2 give c=(2+2)%5=4, which is drawn as (148, 108, 212).
            const int c = (x / 3 + y) % colours;
            image.setPixel(x, y, qRgb(c * 37 % 256, c * 91 % 256, c * 53 % 256));
        }
    }
    return image;
}

IndexedImage quantized(const QImage& rgb) {
    // Treats each scanline as 32-bit pixels and passes the row stride in pixels. A 37-pixel RGB32
    // row of 148 bytes gives a stride of 37.
    return quantizeImage(rgb.width(), rgb.height(), reinterpret_cast<const std::uint32_t*>(rgb.constBits()),
                         std::size_t(rgb.bytesPerLine()) / 4);
}

IndexedImage noise(int width, int height) {
    IndexedImage image;
    image.width = width;
    image.height = height;
    for (std::size_t i = 0; i < 256; ++i) {
        // A grey palette. Multiplying by 0x010101 copies i into all three colour bytes; for
        // example, i=2 gives 0x020202.
        image.palette[i] = std::uint32_t(i * 0x010101);
    }
    // A fixed seed makes every run produce the same pixels, and uniform random bytes leave deflate
    // little to remove.
    std::mt19937 random(20);
    image.pixels.resize(std::size_t(width) * std::size_t(height));
    for (auto& p : image.pixels) {
        p = std::uint8_t(random());
    }
    return image;
}

std::string runCommand(const std::string& command, int* status) {
    std::string out;
    // Runs the command through the shell and collects its stdout. status gets the wait status from
    // pclose, or -1 when the pipe could not be opened.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        *status = -1;
        return out;
    }
    char buffer[512];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) {
        out.append(buffer, n);
    }
    *status = pclose(pipe);
    return out;
}

} // namespace

TEST(PngWriter, FewColoursStillWriteAFullPaletteAndReadBackExactly) {
    // Five colours fit in the palette, so quantizing must keep them exact. The pixel-by-pixel
    // comparison below relies on that.
    const QImage picture = stripes(37, 23, 5);
    const IndexedImage indexed = quantized(picture);
    std::string png;
    ASSERT_TRUE(encodeIndexedPng(indexed, png));

    const auto chunks = chunksOf(png);
    ASSERT_GE(chunks.size(), 4u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    // IHDR as the PNG format lays it out: width 37 (0x25) and height 23 (0x17) as big-endian
    // 32-bit numbers, then bit depth 8, colour type 3 for a palette, and zero for the compression,
    // filter and interlace methods.
    EXPECT_EQ(chunks[0].data, std::string("\0\0\0\x25\0\0\0\x17\x08\x03\0\0\0", 13));
    EXPECT_EQ(chunks[1].type, "PLTE");
    EXPECT_EQ(chunks[1].data.size(), 768u) << "256 entries even for 5 colours";
    EXPECT_EQ(chunks.back().type, "IEND");
    EXPECT_EQ(chunks.back().crc, 0xAE426082u) << "the CRC of IEND covers its type letters alone";

    QImage back;
    ASSERT_TRUE(back.loadFromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG"));
    ASSERT_EQ(back.size(), picture.size());
    EXPECT_EQ(back.format(), QImage::Format_Indexed8);
    EXPECT_EQ(back.colorCount(), 256);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            ASSERT_EQ(back.pixel(x, y), picture.pixel(x, y)) << x << "," << y;
        }
    }
}

TEST(PngWriter, NoisyPictureSplitsIntoFullIdatChunks) {
    const IndexedImage image = noise(700, 700); // about 490,000 bytes that do not compress
    std::string png;
    ASSERT_TRUE(encodeIndexedPng(image, png));
    std::vector<std::size_t> idat;
    for (const Chunk& c : chunksOf(png)) {
        if (c.type == "IDAT") {
            idat.push_back(c.data.size());
        }
    }
    // At least two IDAT chunks show that the data was split. Every chunk but the last must be
    // exactly the cap, and the last holds the rest, from 1 byte up to the cap.
    ASSERT_GE(idat.size(), 2u);
    for (std::size_t i = 0; i + 1 < idat.size(); ++i) {
        EXPECT_EQ(idat[i], kMaxIdatChunk);
    }
    EXPECT_GT(idat.back(), 0u);
    EXPECT_LE(idat.back(), kMaxIdatChunk);

    QImage back;
    ASSERT_TRUE(back.loadFromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG"));
    // Samples every 97th row and 13th column to keep the read-back check quick.
    for (int y = 0; y < image.height; y += 97) {
        for (int x = 0; x < image.width; x += 13) {
            ASSERT_EQ(back.pixelIndex(x, y), image.pixels[std::size_t(y * image.width + x)]);
        }
    }
}

// Another implementation checks the file: pngcheck, and Python's zlib over the chunks.
TEST(PngWriter, OutsideCheckersAcceptTheChunks) {
    hj::test::ScratchDir dir;
    const std::string file = dir.file("Screenshot.png");
    const IndexedImage image = noise(640, 480);
    std::string error;
    ASSERT_TRUE(saveIndexedPng(image, file, &error)) << error;

    int status = 0;
    // The path is wrapped in single quotes for the shell, and stderr is merged so that failures
    // show in the message.
    const std::string pngcheck = runCommand("pngcheck -v '" + file + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << pngcheck;
    EXPECT_NE(pngcheck.find("No errors detected"), std::string::npos) << pngcheck;

    // The script checks the signature, the CRC of every chunk and a 768-byte palette. It also
    // checks that the joined IDAT data inflates to height times (width + 1) bytes with a zero
    // filter byte opening each row, and that every IDAT chunk but the last holds 262143 bytes. For
    // 640 by 480 that is 480 × 641 = 307680 bytes.
    const std::string script = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
at, idat, sizes, width, height = 8, b'', [], 0, 0
while at < len(data):
    (length,) = struct.unpack('>I', data[at:at + 4])
    kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
    (crc,) = struct.unpack('>I', data[at + 8 + length:at + 12 + length])
    assert zlib.crc32(kind + body) == crc, kind
    if kind == b'IHDR':
        width, height = struct.unpack('>II', body[:8])
    if kind == b'PLTE':
        assert len(body) == 768
    if kind == b'IDAT':
        idat += body
        sizes.append(length)
    at += 12 + length
raw = zlib.decompress(idat)
assert len(raw) == height * (width + 1), len(raw)
assert all(raw[row * (width + 1)] == 0 for row in range(height))
assert all(s == 262143 for s in sizes[:-1]), sizes
print('ok', len(sizes))
)";
    const std::string scriptFile = dir.file("check.py");
    std::ofstream(scriptFile) << script;
    const std::string python =
        runCommand("/usr/bin/python3 '" + scriptFile + "' '" + file + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << python;
    // rfind with a start of 0 can only match at the front, so this asks that the output begin with
    // "ok ".
    EXPECT_EQ(python.rfind("ok ", 0), 0u) << python;
}

TEST(PngWriter, RefusesMalformedImages) {
    IndexedImage image;
    image.width = 4;
    image.height = 4;
    // A 4 by 4 image needs 16 pixel bytes, so one byte short makes it malformed.
    image.pixels.resize(15);
    std::string png = "kept";
    std::string error;
    EXPECT_FALSE(encodeIndexedPng(image, png, &error));
    // On refusal the output string is left as it was and an error text is given.
    EXPECT_EQ(png, "kept");
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(saveIndexedPng(image, "", &error)) << "no file name: nothing to write";
}

TEST(ColorQuantizer, ManyColoursShareAtMost256CloseEntries) {
    // A smooth two-way gradient of 4096 colours.
    QImage picture(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            // Red and green each take 16 levels in steps of 16, and blue is derived from those
            // two.
            picture.setPixel(x, y, qRgb(x & 0xF0, y & 0xF0, (x ^ y) & 0xF0));
        }
    }
    const IndexedImage indexed = quantized(picture);
    int worst = 0;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const QRgb want = picture.pixel(x, y);
            const std::uint32_t got = indexed.palette[indexed.pixels[std::size_t(y * 256 + x)]];
            // worst keeps the largest per-channel distance between a pixel and its palette entry.
            // Red, green and blue are read from bits 16, 8 and 0 of the entry.
            worst = std::max({worst, std::abs(qRed(want) - int(got >> 16 & 0xFF)),
                              std::abs(qGreen(want) - int(got >> 8 & 0xFF)),
                              std::abs(qBlue(want) - int(got & 0xFF))});
        }
    }
    EXPECT_LE(worst, 64) << "every pixel keeps to a colour of its own branch of the tree";

    ColorQuantizer tree;
    // Adds 5000 colours masked to 24 bits and checks after every single add, not only at the end,
    // that the leaf count never passes 256.
    for (int i = 0; i < 5000; ++i) {
        tree.addColor(std::uint32_t(i * 2654435761u) & 0xFFFFFF);
        ASSERT_LE(tree.leafCount(), 256);
    }
}

TEST(ColorQuantizer, EmptyCaptureIsOnePixel) {
    // quantizeImage widens a 0 by 0 capture with a null pixel pointer to 1 by 1, and encoding that
    // result then succeeds.
    const IndexedImage image = quantizeImage(0, 0, nullptr, 0);
    EXPECT_EQ(image.width, 1);
    EXPECT_EQ(image.height, 1);
    std::string png;
    EXPECT_TRUE(encodeIndexedPng(image, png));
}
