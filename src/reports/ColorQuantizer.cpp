/*
 * Reduces 24-bit RGB pixels to an indexed image of at most 256 palette entries with an octree.
 * Nodes sit in a vector addressed by index, with a free list for reuse and a linked list of
 * reducible interior nodes per level. addColor follows one bit of each channel per level down to a
 * leaf, adds the colour to that leaf's sums, and merges nodes while leaves exceed 256. palette()
 * then numbers the leaves depth-first and averages their sums. indexOf reads those numbers, so it
 * belongs after palette(), the order quantizeImage follows.
 */
#include "reports/ColorQuantizer.h"

#include <algorithm>

namespace hj::reports {

namespace {
// Eight levels use all 8 bits of each channel, so an unmerged leaf at this depth holds one exact
// colour.
constexpr int kLeafLevel = 8;
constexpr int kMaxColors = 256;

int childIndex(std::uint32_t rgb, int level) {
    // Level 0 tests bit 0x80 of each channel and level 7 bit 0x01. E.g. 0xFF0080 at level 0: red
    // set gives 4, green clear 0, blue set 1, so slot 5.
    const std::uint32_t mask = 0x80u >> level;
    return ((rgb >> 16) & mask ? 4 : 0) | ((rgb >> 8) & mask ? 2 : 0) | (rgb & mask ? 1 : 0);
}
} // namespace

ColorQuantizer::ColorQuantizer() {
    // -1 marks a level with no reducible node.
    std::fill(std::begin(m_reducible), std::end(m_reducible), -1);
    m_root = newNode(0);
}

std::int32_t ColorQuantizer::newNode(int level) {
    std::int32_t index;
    if (!m_free.empty()) {
        index = m_free.back();
        m_free.pop_back();
        // A reused slot is reset so sums and counts from its earlier use do not carry over.
        m_nodes[static_cast<std::size_t>(index)] = Node{};
    } else {
        index = static_cast<std::int32_t>(m_nodes.size());
        // emplace_back may reallocate m_nodes, invalidating references into it; callers therefore
        // re-fetch nodes by index.
        m_nodes.emplace_back();
    }
    Node& node = m_nodes[static_cast<std::size_t>(index)];
    std::fill(std::begin(node.children), std::end(node.children), -1);
    if (level == kLeafLevel) {
        node.leaf = true;
        ++m_leafCount;
    } else {
        // New interior nodes go to the front of their level's list, so the most recently created
        // one is merged first.
        node.nextReducible = m_reducible[level];
        m_reducible[level] = index;
    }
    return index;
}

void ColorQuantizer::freeNode(std::int32_t index) {
    m_free.push_back(index);
}

void ColorQuantizer::addColor(std::uint32_t rgb) {
    std::int32_t index = m_root;
    for (int level = 0;; ++level) {
        Node* node = &m_nodes[static_cast<std::size_t>(index)];
        // A leaf may be an unmerged node at depth 8 or a merged node higher up; either way the
        // colour is added to its sums.
        if (node->leaf) {
            ++node->count;
            node->red += (rgb >> 16) & 0xFF;
            node->green += (rgb >> 8) & 0xFF;
            node->blue += rgb & 0xFF;
            break;
        }
        const int slot = childIndex(rgb, level);
        std::int32_t child = node->children[slot];
        if (child < 0) {
            child = newNode(level + 1); // may move the nodes
            node = &m_nodes[static_cast<std::size_t>(index)];
            node->children[slot] = child;
            ++node->childCount;
        }
        index = child;
    }
    // One reduce frees childCount - 1 leaves, which is none for a single-child node, hence a loop
    // rather than a single call.
    while (m_leafCount > kMaxColors) {
        reduce();
    }
}

void ColorQuantizer::addRow(const std::uint32_t* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        addColor(pixels[i]);
    }
}

void ColorQuantizer::reduce() {
    int level = kLeafLevel - 1;
    // The search moves up from level 7 and stops at 0, where the root sits on the list.
    while (level > 0 && m_reducible[level] < 0) {
        --level;
    }
    const std::int32_t index = m_reducible[level];
    if (index < 0) {
        return;
    }
    Node& node = m_nodes[static_cast<std::size_t>(index)];
    // The node is unlinked first so it is never chosen for reduction again.
    m_reducible[level] = node.nextReducible;
    // The deepest reducible level is chosen, so every child is a leaf by now.
    for (std::int32_t& child : node.children) {
        if (child < 0) {
            continue;
        }
        const Node& c = m_nodes[static_cast<std::size_t>(child)];
        // The children's sums fold into this node, which then stands for their average colour.
        node.red += c.red;
        node.green += c.green;
        node.blue += c.blue;
        node.count += c.count;
        freeNode(child);
        child = -1;
    }
    // E.g. three leaf children collapse into one leaf: the count drops by 2.
    m_leafCount -= node.childCount - 1;
    node.childCount = 0;
    node.leaf = true;
}

void ColorQuantizer::numberLeaves(std::int32_t index, int& next, std::array<std::uint32_t, 256>& entries) {
    Node& node = m_nodes[static_cast<std::size_t>(index)];
    if (node.leaf) {
        // Leaves are numbered in child-slot order; only numbers below 256 with a non-zero count
        // get a palette entry, and unwritten entries stay 0.
        node.paletteIndex = next;
        if (next < kMaxColors && node.count > 0) {
            entries[static_cast<std::size_t>(next)] = static_cast<std::uint32_t>(
                (node.red / node.count) << 16 | (node.green / node.count) << 8 | (node.blue / node.count));
        }
        ++next;
        return;
    }
    for (std::int32_t child : node.children) {
        if (child >= 0) {
            numberLeaves(child, next, entries);
        }
    }
}

std::array<std::uint32_t, 256> ColorQuantizer::palette() {
    std::array<std::uint32_t, 256> entries{};
    int next = 0;
    numberLeaves(m_root, next, entries);
    return entries;
}

std::uint8_t ColorQuantizer::indexOf(std::uint32_t rgb) const {
    std::int32_t index = m_root;
    // At most eight steps; the walk stops early at a merged leaf.
    for (int level = 0; level < kLeafLevel; ++level) {
        const Node& node = m_nodes[static_cast<std::size_t>(index)];
        if (node.leaf) {
            break;
        }
        const std::int32_t child = node.children[childIndex(rgb, level)];
        if (child < 0) {
            return 0; // a colour that was never added
        }
        index = child;
    }
    // This is the number the last palette() call assigned to the leaf.
    return static_cast<std::uint8_t>(m_nodes[static_cast<std::size_t>(index)].paletteIndex);
}

IndexedImage quantizeImage(int width, int height, const std::uint32_t* pixels, std::size_t stride) {
    IndexedImage image;
    // Sizes clamp to at least 1, so bad input still yields a 1×1 image of index 0 with an all-zero
    // palette.
    image.width = std::max(width, 1);
    image.height = std::max(height, 1);
    image.pixels.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height), 0);
    if (!pixels || width <= 0 || height <= 0) {
        return image;
    }
    ColorQuantizer tree;
    for (int y = 0; y < height; ++y) {
        // stride counts pixels, not bytes, since it offsets a uint32_t pointer.
        tree.addRow(pixels + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(width));
    }
    image.palette = tree.palette();
    // Many neighbouring pixels share a colour: remember the last look-up.
    std::uint32_t lastColor = 0;
    std::uint8_t lastIndex = tree.indexOf(0);
    bool haveLast = false;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = pixels + static_cast<std::size_t>(y) * stride;
        // Output rows are packed at `width`, whatever the input stride.
        std::uint8_t* out =
            image.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x) {
            // The top byte is masked off; childIndex reads only the low 24 bits, so the look-up
            // follows the same path addColor took.
            const std::uint32_t rgb = row[x] & 0xFFFFFF;
            if (!haveLast || rgb != lastColor) {
                lastColor = rgb;
                lastIndex = tree.indexOf(rgb);
                haveLast = true;
            }
            out[x] = lastIndex;
        }
    }
    return image;
}

} // namespace hj::reports
