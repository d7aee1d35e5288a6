#pragma once
// The summary by which the library compares images across boards: an 8 x 8 grid
// of mean lightness (value structure) and a palette of at most six colours.
//
// Image files are named by their content and never change, so a signature once
// computed stays valid for as long as its name is used; nothing is recomputed for
// staleness.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "filters/palette.h"

namespace plume {

inline constexpr std::size_t kSignatureGridSide = 8;
inline constexpr std::size_t kSignatureCells = kSignatureGridSide * kSignatureGridSide;
inline constexpr std::size_t kSignaturePaletteSize = 6;

struct Signature {
    // Mean CIE L* (0 to 100) of each cell, row by row from the top: entry 8 * row + column.
    // Exactly 64 entries in every signature the library hands out; a cache file may
    // carry other counts, which its reader accepts and the updater drops.
    std::vector<std::uint8_t> values;
    // The whole image's colours for six clusters, largest share first; empty for a
    // fully transparent image.
    std::vector<PaletteEntry> palette;
    bool operator==(const Signature&) const = default;
};

// The signatures of one board by image file name (the `file` of its Image items).
// Unordered: the iteration order may differ from run to run.
using SignatureCache = std::unordered_map<std::string, Signature>;

// Decodes the file (format chosen by its extension, as the image store names files)
// and summarises it; the error is the image library's display text.
Result<Signature> compute_signature(const std::filesystem::path& image_file);

// The lightness grid of a decoded image, from its 32 x 32 triangle-filtered reduction.
std::vector<std::uint8_t> signature_values(const RgbaImage& image, unsigned workers = 1);
// How a cell's mean L* is stored: rounded half away from zero into 0..255 (NaN gives 0).
std::uint8_t signature_cell_value(float mean);

}  // namespace plume
