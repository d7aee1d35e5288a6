#pragma once
// The palette job: decode one image file of the board, cut it to the item's crop
// rectangle, extract its colours and reply once on the palette channel.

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

namespace plume {

// What one selected image needs for its palette job. An item whose file is not a
// plain file name of images/ carries the failure instead of a path.
struct PaletteRequest {
    Result<std::filesystem::path> image_path;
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
    Result<std::filesystem::path> image_path;  // a failure is the job's reply
    CropRect crop;
    std::size_t k = 6;
    ReplyTag tag;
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

// The body of a palette job: its reply, an error reply when the file cannot be read
// or decoded.
PaletteReply make_palette_reply(const PaletteJob& job);

}  // namespace plume
