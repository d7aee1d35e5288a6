/*
 * Decodes an image file and reduces it to fit the thumbnail square. thumbnail_size finds the
 * fitted size, side_of rounds each side and saturates it, and make_thumbnail decodes, resizes and
 * pairs the result with the path it came from.
 */
#include "library/thumbnail_job.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "image/ops.h"

namespace plume {

namespace {

// Half away from zero, saturated to 1 .. 2^32 - 1.
std::uint32_t side_of(double v) {
    const double r = std::round(v);
    // A NaN result also fails this test, so it gives 1.
    if (!(r >= 1.0)) return 1;
    if (r >= double(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(r);
}

}  // namespace

ImageSize thumbnail_size(ImageSize size) {
    // A zero side would make the scale infinite, so it yields 1 x 1 at once.
    if (size.width == 0 || size.height == 0) return {1, 1};
    // For example, 1000 x 500 gives scale min(0.22, 0.44) = 0.22, hence 220 x 110.
    const double scale = std::min(double(kThumbnailSide) / size.width, double(kThumbnailSide) / size.height);
    return {side_of(size.width * scale), side_of(size.height * scale)};
}

ThumbnailReply make_thumbnail(const std::string& image_path) {
    Result<RgbaImage> decoded = decode_image_file_by_extension(image_path);
    // The path travels with the error too, so the reply can still be matched to its request.
    if (!decoded) return {image_path, ThumbnailResult(Error{decoded.error()})};
    const ImageSize size = thumbnail_size({decoded->width, decoded->height});
    return {image_path, ThumbnailResult(thumbnail(*decoded, size.width, size.height))};
}

}  // namespace plume
