#pragma once
// The EXIF Orientation tag: how a camera says its stored pixels must be turned or
// mirrored to show the picture upright. The codec finds the tag in JPEG (APP1),
// PNG (eXIf) and WebP (EXIF chunk) files and hands out the upright picture and
// its upright size, so everything that reads an image sees the same picture.
//
// The values, as the camera wrote them: 1 upright; 2 mirrored left to right;
// 3 half turn; 4 mirrored top to bottom; 5 transposed (mirrored along the
// top-left to bottom-right diagonal); 6 to be turned a quarter clockwise; 7
// transversed (mirrored along the other diagonal); 8 to be turned a quarter
// anticlockwise. 5 to 8 swap width and height.

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/codec.h"
#include "image/image.h"

namespace plume {

using ExifOrientation = std::uint8_t;  // 1 to 8; anything else counts as 1
inline constexpr ExifOrientation kUpright = 1;

// The Orientation of IFD0 of a TIFF-structured EXIF block (from its "II*\0" or
// "MM\0*" header on; an "Exif\0\0" prefix is skipped). Missing, damaged or
// out-of-range data gives kUpright: a bad tag never costs the picture.
ExifOrientation exif_orientation(std::span<const std::uint8_t> exif);

// The EXIF block a file of the given format carries, or an empty span. Only the
// container is walked (JPEG markers up to the first scan, PNG and RIFF chunks),
// every length checked against the bytes.
std::span<const std::uint8_t> find_exif_block(std::span<const std::uint8_t> bytes, ImageFormat format);

// exif_orientation(find_exif_block(...)).
ExifOrientation file_orientation(std::span<const std::uint8_t> bytes, ImageFormat format);

// True for the orientations that swap width and height (5 to 8).
bool orientation_swaps_axes(ExifOrientation orientation);
// The size of the upright picture.
ImageSize oriented_size(ImageSize stored, ExifOrientation orientation);

// Turns the stored pixels into the upright picture, in place of the image. Mirrors
// and the half turn work inside the buffer; the other four use a second buffer
// when the two together stay within `copy_budget` bytes, otherwise they rearrange
// the pixels inside the one buffer (slower, with a bitmap of 1/32 of its size).
void apply_orientation(RgbaImage& image, ExifOrientation orientation,
                       std::size_t copy_budget = kDecodeLimitBytes);

}  // namespace plume
