/*
 * Encodes an 8-bit palette image as PNG bytes and can save them to a file. encodeIndexedPng builds
 * the whole file in a local string through putChunk, feeding each row, with its filter byte,
 * through one zlib deflate stream whose output buffer becomes an IDAT chunk each time it fills.
 * Only on success are the bytes appended to the caller's string; saveIndexedPng then hands them to
 * an atomic file save.
 */
#include "reports/PngWriter.h"

#include "digest/Crc.h"
#include "files/AtomicSave.h"

#include <algorithm>
#include <zlib.h>

namespace hj::reports {

namespace {

// Most significant byte first, as PNG stores lengths, sizes and CRCs; 300 gives 00 00 01 2C.
void putBigEndian(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value >> 24));
    out.push_back(static_cast<char>(value >> 16));
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value));
}

// Length, type, data, and the CRC-32 of type and data.
void putChunk(std::string& out, const char (&type)[5], const void* data, std::size_t size) {
    putBigEndian(out, static_cast<std::uint32_t>(size));
    // The CRC covers type and data but not the length, so the type's position is noted and the
    // checksum is read back from `out` itself.
    const std::size_t typeAt = out.size();
    out.append(type, 4);
    out.append(static_cast<const char*>(data), size);
    putBigEndian(out, digest::crc32OfBuffer(out.data() + typeAt, 4 + size));
}

void setError(std::string* error, std::string text) {
    if (error) {
        *error = std::move(text);
    }
}

} // namespace

bool encodeIndexedPng(const IndexedImage& image, std::string& out, std::string* error, std::size_t maxChunk) {
    // A 4×3 image with 11 pixels is rejected here, before anything is built.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() !=
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
        setError(error, "截屏图像无效，无法保存。");
        return false;
    }
    // Zero stands for the default limit.
    if (maxChunk == 0) {
        maxChunk = kMaxIdatChunk;
    }
    std::string png("\x89PNG\r\n\x1a\n", 8);

    std::string header;
    putBigEndian(header, static_cast<std::uint32_t>(image.width));
    putBigEndian(header, static_cast<std::uint32_t>(image.height));
    header += std::string("\x08\x03\x00\x00\x00", 5); // depth 8, palette, deflate, filter 0, no interlace
    putChunk(png, "IHDR", header.data(), header.size());

    std::string palette;
    // All 256 entries are written, used or not, so PLTE is always 768 bytes.
    palette.reserve(768);
    for (std::uint32_t rgb : image.palette) {
        palette.push_back(static_cast<char>(rgb >> 16));
        palette.push_back(static_cast<char>(rgb >> 8));
        palette.push_back(static_cast<char>(rgb));
    }
    putChunk(png, "PLTE", palette.data(), palette.size());

    z_stream zs{};
    if (deflateInit(&zs, Z_BEST_COMPRESSION) != Z_OK) {
        setError(error, "截屏图像压缩失败。");
        return false;
    }
    // The buffer's size is the chunk limit: with 262143 bytes, a 600000-byte stream gives chunks
    // of 262143, 262143 and 75714.
    std::vector<unsigned char> buffer(maxChunk);
    zs.next_out = buffer.data();
    zs.avail_out = static_cast<uInt>(buffer.size());
    // Every full output buffer becomes one IDAT chunk, so all chunks but the last are
    // exactly maxChunk bytes long.
    auto drain = [&](int flush) {
        int rc = Z_OK;
        do {
            rc = deflate(&zs, flush);
            if (rc == Z_STREAM_ERROR) {
                return false;
            }
            // After Z_STREAM_END a partly filled buffer is emitted as the last chunk; an empty one
            // gives no chunk.
            if (zs.avail_out == 0 || (rc == Z_STREAM_END && zs.avail_out < buffer.size())) {
                putChunk(png, "IDAT", buffer.data(), buffer.size() - zs.avail_out);
                zs.next_out = buffer.data();
                zs.avail_out = static_cast<uInt>(buffer.size());
            }
        } while (flush == Z_FINISH ? rc != Z_STREAM_END : zs.avail_in > 0);
        return true;
    };
    bool ok = true;
    const auto width = static_cast<std::size_t>(image.width);
    std::vector<unsigned char> row(width + 1, 0); // filter byte 0, then the indices
    for (int y = 0; ok && y < image.height; ++y) {
        // The filter byte at row[0] is never overwritten; a 3-pixel-wide row feeds 4 bytes.
        std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(y * width), width, row.begin() + 1);
        zs.next_in = row.data();
        zs.avail_in = static_cast<uInt>(row.size());
        ok = drain(Z_NO_FLUSH);
    }
    ok = ok && drain(Z_FINISH);
    deflateEnd(&zs);
    if (!ok) {
        setError(error, "截屏图像压缩失败。");
        return false;
    }
    putChunk(png, "IEND", "", 0);
    // Appending only here leaves `out` unchanged on every failure above.
    out += png;
    return true;
}

bool saveIndexedPng(const IndexedImage& image, const std::string& fileName, std::string* error) {
    if (fileName.empty()) {
        return true;
    }
    std::string png;
    return encodeIndexedPng(image, png, error) && files::saveFileAtomically(fileName, png, error);
}

} // namespace hj::reports
