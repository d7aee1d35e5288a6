#pragma once
// Dominant colours of an image: a deterministic k-means clustering seeded by
// farthest points. Equal input gives equal output, bit for bit, on every thread;
// the image signatures of the library rely on that.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/image.h"

namespace plume {

// One colour of an extracted palette and its share of the sampled pixels (0 to 1).
struct PaletteEntry {
    Rgb color;
    float share = 0.0f;
    bool operator==(const PaletteEntry&) const = default;
};

// A cluster as the extraction ends it: its rounded centre and its member count.
struct PaletteCluster {
    Rgb color;
    std::uint32_t count = 0;
    bool operator==(const PaletteCluster&) const = default;
};

// Images whose longer side exceeds this are squeezed to exactly this square
// before sampling (aspect ratio not kept), which bounds the work per palette.
inline constexpr std::uint32_t kPaletteSampleSide = 160;
// Pixels with this alpha or less are not sampled.
inline constexpr std::uint8_t kPaletteAlphaCutoff = 16;

// At most k entries, largest share first; empty when k is 0 or no pixel has an
// alpha above the cutoff. Fewer than k when the image has fewer clearly different
// colours (seeding stops once every sample lies within distance 1 of a centre).
// `workers` threads share the reduction of a large image (the result is the same
// for any number).
std::vector<PaletteEntry> extract_palette(const RgbaImage& image, std::size_t k, unsigned workers = 1);

// How the nearest centres are searched: the widest lanes the processor has, or
// four lanes, which every processor runs. Both give the same palette; the choice
// exists so tests can run each.
enum class PaletteLanes { Widest, Four };
std::vector<PaletteEntry> extract_palette(const RgbaImage& image, std::size_t k, unsigned workers,
                                          PaletteLanes lanes);
// The same, colours only.
std::vector<Rgb> palette_colors(const RgbaImage& image, std::size_t k);

// Stable sort by count, largest first: equal counts keep their centre order.
void sort_clusters_by_count(std::vector<PaletteCluster>& clusters);

}  // namespace plume
