#pragma once
// Pixel operations on RGBA images.

#include <cstdint>
#include <vector>

#include "image/image.h"

namespace plume {

// Rec. 709 integer luma of the encoded values, (2126 R + 7152 G + 722 B) / 10000
// truncated, written to R, G and B; alpha kept.
RgbaImage to_grayscale(const RgbaImage& image);
void to_grayscale_in_place(RgbaImage& image);

// Area-averaging reduction: each output pixel averages the block of source pixels
// that falls into it (partly covered pixels weigh by their share). Meant for
// shrinking. Colour is averaged weighted by alpha, so fully transparent pixels
// lend none of their colour; opaque images are plain averages. `workers` threads
// share the rows (the result is the same for any number).
RgbaImage thumbnail(const RgbaImage& image, std::uint32_t width, std::uint32_t height,
                    unsigned workers = 1);

enum class ResizeFilter { Triangle, CatmullRom };
// Exact resampling to the given size, edges clamped, alpha-weighted like thumbnail.
// Shrinking widens the filter over the source. The same size gives a copy.
RgbaImage resize_exact(const RgbaImage& image, std::uint32_t width, std::uint32_t height,
                       ResizeFilter filter, unsigned workers = 1);

// Fast approximate Gaussian blur (three separable box passes, O(1) per pixel in sigma).
// `workers` threads share the rows and columns (the result is the same for any number).
RgbaImage blur(const RgbaImage& image, float sigma, unsigned workers = 1);
// The same blur over a one-channel float plane of width * height values, in place.
void blur_plane(std::vector<float>& plane, std::uint32_t width, std::uint32_t height, float sigma,
                unsigned workers = 1);

// Quarter turns clockwise (taken modulo 4).
RgbaImage rotate_quarter_turns(const RgbaImage& image, unsigned turns);
RgbaImage flip_horizontal(const RgbaImage& image);
// The sub-rectangle, clamped to the image.
RgbaImage crop(const RgbaImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
               std::uint32_t height);

// Source-over blend of src onto dst with src's top-left at (x, y); pixels outside
// dst are skipped.
void blend_over(RgbaImage& dst, const RgbaImage& src, std::int64_t x, std::int64_t y);
// The same blend for one pixel (straight alpha), shared with text and shape drawing.
void blend_pixel(std::uint8_t* dst, const std::uint8_t* src);

}  // namespace plume
