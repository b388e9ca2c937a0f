#pragma once

#include "reports/PngWriter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hj::reports {

// Reduces a true-colour picture to at most 256 colours with an octree: each colour walks
// down eight levels by its red, green and blue bits (most significant first); while more
// than 256 leaves exist, the most recently made node of the deepest level that still has
// children takes them over. A picture of at most 256 colours keeps every colour exactly.
// Thread safety: one object per thread. Not for fault handlers (allocates).
class ColorQuantizer {
public:
    ColorQuantizer();

    // Adds one colour (0x??RRGGBB; the top byte is ignored).
    void addColor(std::uint32_t rgb);
    // Adds a row of `count` pixels.
    void addRow(const std::uint32_t* pixels, std::size_t count);

    int leafCount() const { return m_leafCount; }
    // The leaves in tree order, each the average of the colours it holds; entries past
    // the leaf count are black. Numbers the leaves for indexOf().
    std::array<std::uint32_t, 256> palette();
    // Palette index of a colour that was added (the leaf its path ends in); palette()
    // must have been called after the last addColor.
    std::uint8_t indexOf(std::uint32_t rgb) const;

private:
    struct Node {
        std::int32_t children[8];
        std::uint64_t red = 0, green = 0, blue = 0;
        std::uint32_t count = 0;
        std::int32_t nextReducible = -1;
        std::int32_t paletteIndex = 0;
        std::uint8_t childCount = 0;
        bool leaf = false;
    };
    std::int32_t newNode(int level);
    void freeNode(std::int32_t index);
    void reduce();
    void numberLeaves(std::int32_t node, int& next, std::array<std::uint32_t, 256>& entries);

    std::vector<Node> m_nodes;
    std::vector<std::int32_t> m_free;
    std::int32_t m_reducible[8];
    std::int32_t m_root = -1;
    int m_leafCount = 0;
};

// Quantises a picture given as rows of 0x??RRGGBB pixels (`stride` pixels apart, e.g. a
// QImage in Format_RGB32) into an indexed image with the tree's palette.
IndexedImage quantizeImage(int width, int height, const std::uint32_t* pixels, std::size_t stride);

} // namespace hj::reports
