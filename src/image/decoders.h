#pragma once
// The per-format readers behind decode_image and read_image_size. Each takes the
// whole file in memory; none allocates its pixel buffer before check_decode_size
// has accepted the size from the header.

#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.h"
#include "image/codec.h"
#include "image/image.h"

namespace plume::codec {

using Bytes = std::span<const std::uint8_t>;

// Refuses an empty image or one whose RGBA buffer would pass kDecodeLimitBytes.
Status check_decode_size(ImageSize size);

// "The {format} file is damaged: {detail}" (the detail may be empty).
Error damaged(std::string_view format, std::string_view detail);
// "The file is a kind of {format} this program cannot read: {detail}", for a valid
// file of a variant the reader does not handle.
Error unreadable_kind(std::string_view format, std::string_view detail);

Result<ImageSize> png_size(Bytes bytes);
Result<RgbaImage> decode_png(Bytes bytes);

Result<ImageSize> jpeg_size(Bytes bytes);
Result<RgbaImage> decode_jpeg(Bytes bytes);
// The stored rows of a JPEG, a few at a time, as decode_jpeg would store them.
Result<ImageSize> decode_jpeg_rows(Bytes bytes, const RowSink& sink);

Result<ImageSize> gif_size(Bytes bytes);
Result<RgbaImage> decode_gif(Bytes bytes);

Result<ImageSize> webp_size(Bytes bytes);
Result<RgbaImage> decode_webp(Bytes bytes);

// Whether the decoder of the format runs out of bytes before the picture ends: a
// file cut short, such as one still being written. Damage of any other kind is no.
bool png_cut_short(Bytes bytes);
bool jpeg_cut_short(Bytes bytes);
bool gif_cut_short(Bytes bytes);
bool webp_cut_short(Bytes bytes);

Result<ImageSize> bmp_size(Bytes bytes);
Result<RgbaImage> decode_bmp(Bytes bytes);

}  // namespace plume::codec
