#pragma once
// Which pixels of a picture's region hold text ink, and where the ink pattern of one
// glyph (the missing-glyph box, say) shows inside a line of text. Shared by the tests
// of text on screen and in the exported picture.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "image/image.h"

namespace plume::testing {

struct InkMask {
    int left = 0;  // where the mask's first column and row are in the picture
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> ink;
    bool at(int x, int y) const { return ink[std::size_t(y) * std::size_t(width) + std::size_t(x)] != 0; }
    int count() const { return int(std::count(ink.begin(), ink.end(), 1)); }
};

// The mask of a region of `picture`; `is_ink(pixel)` tells ink from background.
template <typename IsInk>
InkMask ink_mask(const RgbaImage& picture, int x0, int y0, int width, int height, IsInk is_ink) {
    InkMask mask{x0, y0, width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height), 0)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = picture.at(std::uint32_t(x0 + x), std::uint32_t(y0 + y));
            mask.ink[std::size_t(y) * std::size_t(width) + std::size_t(x)] = is_ink(p) ? 1 : 0;
        }
    }
    return mask;
}

// The part of the mask that holds ink.
inline InkMask crop_to_ink(const InkMask& mask) {
    int x0 = mask.width, y0 = mask.height, x1 = -1, y1 = -1;
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            if (!mask.at(x, y)) continue;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    }
    InkMask out;
    if (x1 < 0) return out;
    out.left = mask.left + x0;
    out.top = mask.top + y0;
    out.width = x1 - x0 + 1;
    out.height = y1 - y0 + 1;
    out.ink.resize(std::size_t(out.width) * std::size_t(out.height));
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            out.ink[std::size_t(y) * std::size_t(out.width) + std::size_t(x)] = mask.at(x0 + x, y0 + y);
        }
    }
    return out;
}

// Where in `line` the glyph's ink pattern shows (each place where at most a fifth of
// its pixels differ, at any height), as x positions; one place is counted once however
// many heights or neighbouring columns match there.
inline std::vector<int> glyph_pattern_in(const InkMask& line, const InkMask& glyph) {
    std::vector<int> matches;
    if (glyph.width == 0 || glyph.width > line.width || glyph.height > line.height) return matches;
    const int area = glyph.width * glyph.height;
    for (int y = 0; y + glyph.height <= line.height; ++y) {
        for (int x = 0; x + glyph.width <= line.width; ++x) {
            int differ = 0;
            for (int gy = 0; gy < glyph.height && differ * 5 <= area; ++gy) {
                for (int gx = 0; gx < glyph.width; ++gx) differ += line.at(x + gx, y + gy) != glyph.at(gx, gy);
            }
            if (differ * 5 <= area) matches.push_back(x);
        }
    }
    std::sort(matches.begin(), matches.end());
    std::vector<int> found;
    for (const int x : matches) {
        if (found.empty() || found.back() < x - 4) found.push_back(x);
    }
    return found;
}

}  // namespace plume::testing
