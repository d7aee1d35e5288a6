#pragma once
// Dominant colours of an image: a deterministic k-means clustering seeded by
// farthest points. Equal input gives equal output, bit for bit, on every thread;
// the image signatures of the library rely on that.
//
// Also the body of a palette job: decode one image file of the board, cut it to the
// item's crop rectangle, extract its colours and reply once on the palette channel.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/channel.h"
#include "base/reply_tag.h"
#include "base/result.h"
#include "board/records.h"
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
std::vector<PaletteEntry> extract_palette(const RgbaImage& image, std::size_t k);
// The same, colours only.
std::vector<Rgb> palette_colors(const RgbaImage& image, std::size_t k);

// Stable sort by count, largest first: equal counts keep their centre order.
void sort_clusters_by_count(std::vector<PaletteCluster>& clusters);

// What one selected image needs for its palette job.
struct PaletteRequest {
    std::filesystem::path image_path;
    CropRect crop;
    std::uint64_t item = 0;
    bool operator==(const PaletteRequest&) const = default;
};

// Every selected Image item, in board order, locked and pinned ones included.
std::vector<PaletteRequest> collect_palette_requests(std::span<const Item> items,
                                                     const std::set<std::uint64_t>& selected,
                                                     const std::filesystem::path& board_folder);
std::vector<PaletteRequest> collect_palette_requests(std::span<const Item> items,
                                                     const std::unordered_set<std::uint64_t>& selected,
                                                     const std::filesystem::path& board_folder);

// The colours of one image, largest share first, or the display text of the
// decoding failure.
using PaletteResult = Result<std::vector<Rgb>>;
using PaletteReply = std::pair<ReplyTag, PaletteResult>;

// One palette job's own copies of everything it needs.
struct PaletteJob {
    std::filesystem::path image_path;
    CropRect crop;
    std::size_t k = 6;
    ReplyTag tag;
    Sender<PaletteReply> sender;
};

// The region of a decoded W x H image that the job samples: each product of the
// crop fractions with the size truncated toward zero and saturated to 32 bits; an
// empty width or height becomes 1. The crop operation clips it to the image.
struct PixelRegion {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PixelRegion&) const = default;
};
PixelRegion palette_crop_region(const CropRect& crop, std::uint32_t width, std::uint32_t height);

// The body of a palette job thread: sends exactly one reply, an error reply when
// the file cannot be read or decoded. A gone receiver drops the reply silently.
void run_palette_job(PaletteJob job);

}  // namespace plume
