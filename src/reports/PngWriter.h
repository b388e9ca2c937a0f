#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hj::reports {

// An 8-bit palette image: one palette index per pixel, top row first.
struct IndexedImage {
    int width = 0;
    int height = 0;
    std::array<std::uint32_t, 256> palette{}; // 0xRRGGBB; unused entries stay black
    std::vector<std::uint8_t> pixels;         // width * height indices
};

// Largest IDAT chunk the writer makes: mail gateways and old readers choke on bigger ones.
inline constexpr std::size_t kMaxIdatChunk = 0x3FFFF;

// Encodes the image as a PNG: signature, IHDR (8 bits, palette colour type, no
// interlace), PLTE with all 256 entries whatever the image uses, the zlib stream (best
// compression, filter 0 on every row) cut into IDAT chunks of `maxChunk` bytes (all but
// the last exactly that long), IEND. Appends to `out`.
// False with a message when the image is malformed (no pixels, or a pixel count that does
// not match the size) or zlib fails; `out` is then unchanged.
// Thread safety: reentrant. Not for fault handlers (allocates).
bool encodeIndexedPng(const IndexedImage& image, std::string& out, std::string* error = nullptr,
                      std::size_t maxChunk = kMaxIdatChunk);

// Encodes and saves the file atomically. Nothing is written for an empty file name
// (true: there is nothing to do). False with a message when encoding or writing fails.
bool saveIndexedPng(const IndexedImage& image, const std::string& fileName, std::string* error = nullptr);

} // namespace hj::reports
