// The pixel-exact operations: luma, quarter turns, mirroring, cropping, blending.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "image/ops.h"

namespace plume {
namespace {

using Px = std::vector<std::uint8_t>;

// Builds an image of the given size and then replaces its buffer with the given bytes as they
// stand, so the caller supplies w * h * 4 bytes, row by row, four per pixel.
RgbaImage image_of(std::uint32_t w, std::uint32_t h, Px rgba) {
    RgbaImage image(w, h);
    image.pixels = std::move(rgba);
    return image;
}

// A w x h image whose pixel (x, y) is (x, y, 10 x + y, 255), so every pixel says
// where it came from.
RgbaImage labelled(std::uint32_t w, std::uint32_t h) {
    RgbaImage image(w, h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = image.at(x, y);
            // The uint8_t casts keep the x and y labels exact only for sides up to 255; the third
            // channel wraps modulo 256 and is never read back by origins.
            p[0] = std::uint8_t(x);
            p[1] = std::uint8_t(y);
            p[2] = std::uint8_t(10 * x + y);
            p[3] = 255;
        }
    }
    return image;
}

// Where each pixel of `out` came from, as (x, y) of the labelled source, row by row.
std::vector<std::pair<int, int>> origins(const RgbaImage& out) {
    std::vector<std::pair<int, int>> o;
    for (std::uint32_t y = 0; y < out.height; ++y) {
        // Reads only the first two channels, so the result means something only for images derived
        // from labelled; blue and alpha are ignored here.
        for (std::uint32_t x = 0; x < out.width; ++x) o.emplace_back(out.at(x, y)[0], out.at(x, y)[1]);
    }
    return o;
}

TEST(Grayscale, Rec709IntegerLumaTruncated) {
    struct Case {
        Px in;
        std::uint8_t luma;
    };
    const Case cases[] = {
        {{255, 0, 0, 255}, 54},    // 2126 * 255 / 10000 = 54.2
        {{0, 255, 0, 9}, 182},     // 182.4
        {{0, 0, 255, 0}, 18},      // 18.4
        {{255, 255, 255, 255}, 255},
        {{1, 1, 1, 255}, 1},
        {{0, 0, 0, 77}, 0},
        {{100, 150, 200, 255}, 142},  // (212600 + 1072800 + 144400) / 10000 = 142.98
    };
    // The weights are 2126, 7152 and 722 over 10000, as the worked cases show: 100, 150, 200 gives
    // 1429800 / 10000 = 142.98, and the division drops the fraction to 142.
    for (const Case& c : cases) {
        const RgbaImage out = to_grayscale(image_of(1, 1, c.in));
        // All three colour channels must carry the luma, and the alpha must pass through
        // unchanged, which the cases with alpha 9, 0 and 77 check.
        EXPECT_EQ(out.pixels, (Px{c.luma, c.luma, c.luma, c.in[3]})) << int(c.in[0]) << "," << int(c.in[1]);
    }
}

TEST(RotateQuarterTurns, ClockwiseAndModuloFour) {
    const RgbaImage src = labelled(3, 2);
    using O = std::vector<std::pair<int, int>>;
    struct Case {
        unsigned turns;
        std::uint32_t w, h;
        O from;
    };
    // One turn maps output (x, y) to source (y, h - 1 - x): on the 3 x 2 source, output (1, 0)
    // comes from (0, 0). Five turns must equal one.
    const Case cases[] = {
        {0, 3, 2, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
        // The left column, read bottom-up, becomes the top row.
        {1, 2, 3, {{0, 1}, {0, 0}, {1, 1}, {1, 0}, {2, 1}, {2, 0}}},
        {2, 3, 2, {{2, 1}, {1, 1}, {0, 1}, {2, 0}, {1, 0}, {0, 0}}},
        {3, 2, 3, {{2, 0}, {2, 1}, {1, 0}, {1, 1}, {0, 0}, {0, 1}}},
        {5, 2, 3, {{0, 1}, {0, 0}, {1, 1}, {1, 0}, {2, 1}, {2, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.turns);
        const RgbaImage out = rotate_quarter_turns(src, c.turns);
        EXPECT_EQ(out.width, c.w);
        EXPECT_EQ(out.height, c.h);
        EXPECT_EQ(origins(out), c.from);
    }
    // Three turns followed by one must give back the original size and every pixel.
    EXPECT_EQ(rotate_quarter_turns(rotate_quarter_turns(src, 3), 1), src);
}

TEST(FlipHorizontal, MirrorsEachRow) {
    const RgbaImage out = flip_horizontal(labelled(3, 2));
    EXPECT_EQ(origins(out), (std::vector<std::pair<int, int>>{{2, 0}, {1, 0}, {0, 0}, {2, 1}, {1, 1}, {0, 1}}));
    // Mirroring twice must restore the image exactly.
    EXPECT_EQ(flip_horizontal(out), labelled(3, 2));
}

TEST(Crop, TakesTheRectangleClampedToTheImage) {
    const RgbaImage src = labelled(4, 3);
    struct Case {
        std::uint32_t x, y, w, h;
        std::uint32_t out_w, out_h;
    };
    // Each side is clipped to what lies past the start: x = 4 on a width of 4 leaves width 0 while
    // the height stays 1. With 0xFFFFFFFF sides, x + w would wrap in 32 bits, yet the whole image
    // must come back.
    const Case cases[] = {
        {1, 1, 2, 2, 2, 2},
        {0, 0, 4, 3, 4, 3},
        {3, 2, 10, 10, 1, 1},    // clipped at the far edges
        {4, 0, 1, 1, 0, 1},      // starts at the right edge: nothing left
        {9, 9, 2, 2, 0, 0},
        {0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        const RgbaImage out = crop(src, c.x, c.y, c.w, c.h);
        ASSERT_EQ(out.width, c.out_w);
        ASSERT_EQ(out.height, c.out_h);
        // The buffer must hold exactly four bytes per pixel, even when a side is zero.
        ASSERT_EQ(out.pixels.size(), std::size_t(c.out_w) * c.out_h * 4);
        if (!out.empty()) {
            // The crop's first pixel must be source pixel (x, y).
            EXPECT_EQ(origins(out).front(), (std::pair<int, int>(int(c.x), int(c.y))));
        }
    }
}

TEST(BlendPixel, SourceOverWithStraightAlpha) {
    struct Case {
        const char* name;
        Px dst, src, expected;
    };
    const Case cases[] = {
        {"transparent source leaves the pixel", {1, 2, 3, 4}, {200, 100, 50, 0}, {1, 2, 3, 4}},
        {"opaque source replaces it", {1, 2, 3, 4}, {200, 100, 50, 255}, {200, 100, 50, 255}},
        // sa = 100/255 over an opaque pixel: 84.5, 51.4, 37.8, truncated.
        {"translucent over opaque", {10, 20, 30, 255}, {200, 100, 50, 100}, {84, 51, 37, 255}},
        // ra = 0.752: white 0.502 over black 0.502 gives 0.6675 white, alpha 191.75.
        {"translucent over translucent", {0, 0, 0, 128}, {255, 255, 255, 128}, {170, 170, 170, 191}},
    };
    for (const Case& c : cases) {
        // The case's pixel is copied because blend_pixel writes its result into the first pointer.
        Px dst = c.dst;
        blend_pixel(dst.data(), c.src.data());
        EXPECT_EQ(dst, c.expected) << c.name;
    }
}

// Float noise must not leak through the truncation: an opaque pixel stays opaque, and
// a colour blended over the same colour stays that colour, for every source alpha.
TEST(BlendPixel, ExactResultsSurviveTruncation) {
    // Alphas 0 and 255 are left out because the named cases above already pin them.
    for (int a = 1; a < 255; ++a) {
        for (std::uint8_t v : {std::uint8_t(0), std::uint8_t(1), std::uint8_t(77), std::uint8_t(254),
                               std::uint8_t(255)}) {
            Px dst = {v, v, v, 255};
            const Px src = {v, v, v, std::uint8_t(a)};
            blend_pixel(dst.data(), src.data());
            ASSERT_EQ(dst, (Px{v, v, v, 255})) << "alpha " << a << " value " << int(v);
        }
    }
}

TEST(BlendOver, ClipsToTheDestination) {
    const RgbaImage red = image_of(2, 2, Px(16, 0));
    RgbaImage src = red;
    // Stepping by four sets channels 0 and 3 of each pixel, so the source is opaque red over all 2
    // x 2 pixels.
    for (std::size_t i = 0; i < 16; i += 4) {
        src.pixels[i] = 255;
        src.pixels[i + 3] = 255;
    }
    struct Case {
        std::int64_t x, y;
        std::vector<std::pair<int, int>> changed;
    };
    // At (-1, -1) only source pixel (1, 1) lands, at destination (0, 0). The last offset lies far
    // outside the 32-bit range and must still reach nothing.
    const Case cases[] = {
        {-1, -1, {{0, 0}}},
        {2, 2, {{2, 2}}},
        {1, 0, {{1, 0}, {2, 0}, {1, 1}, {2, 1}}},
        {3, 0, {}},
        {-2, 0, {}},
        {-1000000000000, 5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        // The check relies on a new image having alpha 0 everywhere, so any nonzero alpha marks a
        // pixel the blend reached.
        RgbaImage dst(3, 3);
        blend_over(dst, src, c.x, c.y);
        std::vector<std::pair<int, int>> changed;
        for (std::uint32_t y = 0; y < 3; ++y) {
            for (std::uint32_t x = 0; x < 3; ++x) {
                if (dst.at(x, y)[3] != 0) changed.emplace_back(int(x), int(y));
            }
        }
        // Sorts by row and then by column, matching the order of the expected lists.
        std::sort(changed.begin(), changed.end(), [](auto a, auto b) {
            return std::pair(a.second, a.first) < std::pair(b.second, b.first);
        });
        EXPECT_EQ(changed, c.changed);
    }
}

}  // namespace
}  // namespace plume
