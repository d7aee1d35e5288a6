/*
 * Turns the selected image items of a board into palette requests, and runs one palette job. The
 * request's path, or its failure, goes into the job; the file is then decoded, cut to the crop
 * rectangle mapped onto pixels, and its colours are extracted. Both request overloads share one
 * filter and differ only in the kind of selection set.
 */
#include "app/jobs/palette_job.h"

#include <algorithm>
#include <limits>

#include "board/board_folder.h"
#include "filters/palette.h"
#include "image/codec.h"
#include "image/ops.h"

namespace plume {
namespace {

// Keeps board order; an item whose kind is not Image, or whose id the predicate rejects, is
// skipped.
std::vector<PaletteRequest> collect(std::span<const Item> items, const std::filesystem::path& board_folder,
                                    auto&& is_selected) {
    std::vector<PaletteRequest> out;
    for (const Item& item : items) {
        if (!std::holds_alternative<kind::Image>(item.kind) || !is_selected(item.id)) continue;
        out.push_back({image_path(board_folder, item.file), item.crop, item.id});
    }
    return out;
}

// Truncates toward zero into the unsigned 32-bit range; NaN and negatives give 0.
std::uint32_t truncate_to_u32(float v) {
    // Written as a negated comparison so that NaN, for which every comparison is false, also gives
    // 0.
    if (!(v > 0.0f)) return 0;
    // Converting a float at or above 2^32 to uint32 is undefined, so those values saturate.
    if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

}  // namespace

std::vector<PaletteRequest> collect_palette_requests(std::span<const Item> items,
                                                     const std::set<std::uint64_t>& selected,
                                                     const std::filesystem::path& board_folder) {
    return collect(items, board_folder, [&](std::uint64_t id) { return selected.contains(id); });
}

std::vector<PaletteRequest> collect_palette_requests(std::span<const Item> items,
                                                     const std::unordered_set<std::uint64_t>& selected,
                                                     const std::filesystem::path& board_folder) {
    return collect(items, board_folder, [&](std::uint64_t id) { return selected.contains(id); });
}

PixelRegion palette_crop_region(const CropRect& crop, std::uint32_t width, std::uint32_t height) {
    // Single-precision products, as the crop fractions are stored.
    const float w = float(width);
    const float h = float(height);
    // Example: a crop from 0.25 to 0.75 across a 400-pixel-wide image gives x 100 and width 200.
    PixelRegion region{truncate_to_u32(crop.min_x * w), truncate_to_u32(crop.min_y * h),
                       truncate_to_u32((crop.max_x - crop.min_x) * w),
                       truncate_to_u32((crop.max_y - crop.min_y) * h)};
    // A degenerate crop (min equal to max, or max below min) gives 0 here.
    region.width = std::max(region.width, 1u);
    region.height = std::max(region.height, 1u);
    return region;
}

PaletteReply make_palette_reply(const PaletteJob& job) {
    if (!job.image_path) return {job.tag, PaletteResult(Error{job.image_path.error()})};
    Result<RgbaImage> decoded = decode_image_file(*job.image_path);
    if (!decoded) return {job.tag, PaletteResult(Error{decoded.error()})};
    const PixelRegion r = palette_crop_region(job.crop, decoded->width, decoded->height);
    const RgbaImage visible = crop(*decoded, r.x, r.y, r.width, r.height);
    return {job.tag, PaletteResult(palette_colors(visible, job.k))};
}

}  // namespace plume
