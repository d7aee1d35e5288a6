#pragma once
// The building blocks of the study views, exposed for the views themselves and
// their tests. Pure functions on caller-owned data, safe on any thread. Those
// taking `workers` share their rows over that many threads; the result is the
// same for any number.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "image/codec.h"
#include "image/image.h"
#include "image/parallel.h"

namespace plume {

// The grey byte of each of the n value tones (n is 3 or 5): tone i has
// L* = 87 i / (n - 1) + 8, so the tones run from L* 8 to L* 95.
std::vector<std::uint8_t> value_tone_bytes(int tones);
// Replaces R, G and B of every pixel by the tone its lightness falls in (L*/100 x n,
// truncated, at most n - 1); alpha stays.
void posterize_value_tones(RgbaImage& image, int tones);

// R = G = B = the HSV saturation of the encoded colour as a byte (0 for black);
// alpha stays. In place.
void saturation_map(RgbaImage& image);

// L*/100 of every pixel, alpha ignored.
std::vector<float> lightness_plane(const RgbaImage& image, unsigned workers = 1);
// |a - b| element by element; the planes have the same size.
std::vector<float> abs_difference_plane(const std::vector<float>& a, const std::vector<float>& b);

// The value at index floor(count x 0.98) (product in 32-bit floats) of the plane
// sorted ascending, or 0.00001 when that is smaller. 0.00001 for an empty plane.
float detail_normaliser(std::span<const float> plane, unsigned workers = 1);
// Stable ascending sort in IEEE-754 total order (-NaN < -inf < ... < -0 < +0 < ... < NaN).
void sort_f32_ascending(std::vector<float>& values);

// The detail ramp from near black (t = 0) through purple and orange to pale
// yellow (t = 1); t is clamped to 0..1.
std::array<std::uint8_t, 3> detail_ramp_color(float t);
// Each pixel the ramp colour of plane / normaliser, with the alpha of `image`
// (which has the plane's size).
RgbaImage colorize_detail_plane(const std::vector<float>& plane, float normaliser,
                                const RgbaImage& image, unsigned workers = 1);

// The size of the copy the detail and squint views work on: the image's own size
// when its longer side is at most 1024, else reduced to fit 1024 x 1024.
ImageSize work_copy_size(std::uint32_t width, std::uint32_t height);

// Where detail and noise lie: the local contrast of lightness, blurred, on the ramp.
// The view of the image the user looks at, so by default on every core.
RgbaImage detail_view(const RgbaImage& image, unsigned workers = all_cores());
// The big shapes: the whole image blurred with a deviation of 2% of its longer side.
RgbaImage squint_view(const RgbaImage& image, unsigned workers = all_cores());

}  // namespace plume
