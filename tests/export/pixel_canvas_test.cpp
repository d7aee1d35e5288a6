/*
 * Checks the canvas helpers the export draws with. fill_rect and lighten_rect must change exactly
 * the pixels of a rectangle clipped to the image, wherever it lies and whatever its size.
 * lighten_rect must blend towards white by the given amount with half-away rounding and leave
 * alpha alone. make_export_canvas must start every pixel opaque in one background colour.
 */
#include "export/pixel_canvas.h"

#include <cmath>

#include <gtest/gtest.h>

namespace plume {
namespace {

RgbaImage patterned(std::uint32_t w, std::uint32_t h) {
    RgbaImage image(w, h);
    // Bytes follow i * 37 mod 256, and 37 is odd, so any 256 consecutive bytes take every value
    // once and a stray write to a neighbour shows.
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = std::uint8_t(i * 37 % 256);
    return image;
}

bool inside(const PixelRect& r, std::int64_t x, std::int64_t y) {
    // Bounds are half open, so a rectangle of zero width or height contains no pixel.
    return x >= r.x && x < r.x + std::int64_t(r.width) && y >= r.y && y < r.y + std::int64_t(r.height);
}

class CanvasFill : public ::testing::TestWithParam<PixelRect> {};

// Inside, partly outside and wholly outside rectangles touch exactly their pixels.
TEST_P(CanvasFill, ChangesOnlyTheClippedRectangle) {
    const PixelRect rect = GetParam();
    const RgbaImage before = patterned(10, 8);
    RgbaImage filled = before, lightened = before;
    fill_rect(filled, rect, {1, 2, 3});
    lighten_rect(lightened, rect, 0.25f);
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 10; ++x) {
            const std::uint8_t* b = before.at(x, y);
            const std::uint8_t* f = filled.at(x, y);
            const std::uint8_t* l = lightened.at(x, y);
            if (inside(rect, x, y)) {
                EXPECT_EQ(f[0], 1); EXPECT_EQ(f[1], 2); EXPECT_EQ(f[2], 3); EXPECT_EQ(f[3], 255);
                for (int c = 0; c < 3; ++c) {
                    // Lightening by 0.25 moves each colour channel a quarter of the way to 255; a
                    // byte of 37 gives 27.75 + 63.75 = 91.5, rounded to 92.
                    EXPECT_EQ(l[c], std::uint8_t(std::round(b[c] * 0.75f + 255 * 0.25f)));
                }
                EXPECT_EQ(l[3], b[3]);  // alpha untouched
            } else {
                for (int c = 0; c < 4; ++c) {
                    EXPECT_EQ(f[c], b[c]);
                    EXPECT_EQ(l[c], b[c]);
                }
            }
        }
    }
}

// The rectangles are: wholly inside, overhanging the top left, overhanging the bottom right,
// wholly left of the image, zero width, an origin near the int64 maximum, and one at the int64
// minimum with sizes far beyond the image.
INSTANTIATE_TEST_SUITE_P(Rects, CanvasFill, ::testing::Values(
    PixelRect{2, 1, 3, 4}, PixelRect{-3, -2, 5, 4}, PixelRect{8, 6, 100, 100},
    PixelRect{-50, 3, 20, 2}, PixelRect{0, 0, 0, 5}, PixelRect{INT64_MAX - 2, 0, 4000000000u, 3},
    PixelRect{INT64_MIN, INT64_MIN, 4000000000u, 4000000000u}));

// In both blends the alpha byte 9 must come out unchanged.
TEST(PixelCanvas, LightenRoundsHalfAwayFromZero) {
    RgbaImage image(1, 1);
    image.pixels = {0, 10, 255, 9};
    lighten_rect(image, {0, 0, 1, 1}, 10.0f / 255.0f);  // c (245/255) + 10
    EXPECT_EQ(image.pixels, (std::vector<std::uint8_t>{10, 20, 255, 9}));
    image.pixels = {1, 3, 100, 9};
    lighten_rect(image, {0, 0, 1, 1}, 0.5f);  // 128, 129, 177.5 -> 178
    EXPECT_EQ(image.pixels, (std::vector<std::uint8_t>{128, 129, 178, 9}));
}

// Every pixel is checked, not only the first, so the whole buffer must be initialised.
TEST(PixelCanvas, ExportCanvasStartsOpaqueInTheBackgroundColour) {
    const RgbaImage canvas = make_export_canvas(3, 2);
    for (std::size_t i = 0; i < canvas.pixels.size(); i += 4) {
        EXPECT_EQ(canvas.pixels[i], 30);
        EXPECT_EQ(canvas.pixels[i + 1], 31);
        EXPECT_EQ(canvas.pixels[i + 2], 34);
        EXPECT_EQ(canvas.pixels[i + 3], 255);
    }
}

}  // namespace
}  // namespace plume
