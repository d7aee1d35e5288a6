#pragma once
// The pictures of the Find more grid: an image file decoded and fitted into
// 220 x 220 pixels on a thread of its own.

#include <cstdint>
#include <string>
#include <utility>

#include "base/result.h"
#include "image/codec.h"
#include "image/image.h"

namespace plume {

inline constexpr std::uint32_t kThumbnailSide = 220;

// The size that fits `size` into 220 x 220 with its proportions: scale by the
// smaller of 220/width and 220/height (small images are enlarged), round half away
// from zero, at least 1 pixel a side.
ImageSize thumbnail_size(ImageSize size);

// The thumbnail in straight (not premultiplied) 8-bit RGBA, or the decoding error's
// display text. The UI side premultiplies when it uploads the texture.
using ThumbnailResult = Result<RgbaImage>;
// The image path as text, which keys the thumbnail cache, and the result.
using ThumbnailReply = std::pair<std::string, ThumbnailResult>;

// The body of a thumbnail job: decodes (format by the file's extension) and reduces.
ThumbnailReply make_thumbnail(const std::string& image_path);

}  // namespace plume
