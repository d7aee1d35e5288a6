// The shared colour maths.

#include <gtest/gtest.h>

#include <cmath>

#include "filters/color.h"

namespace plume {
namespace {

// float_to_byte rounds halves away from zero rather than to even (2.5 gives 3) and saturates to
// 0..255; NaN maps to 0 and the infinities to the two ends.
TEST(FloatToByte, RoundsHalfAwayAndSaturates) {
    struct Case {
        float in;
        int out;
    };
    const Case cases[] = {{0.0f, 0}, {0.49f, 0}, {0.5f, 1}, {1.5f, 2}, {2.5f, 3}, {254.5f, 255},
                          {300.0f, 255}, {-3.0f, 0}, {NAN, 0}, {INFINITY, 255}, {-INFINITY, 0}};
    for (const Case& c : cases) EXPECT_EQ(float_to_byte(c.in), c.out) << c.in;
}

// The curve maps 0 to exactly 0 and 1 to 1; linear_to_srgb_byte clamps values above 1 to 255 and
// negatives or NaN to 0.
TEST(Srgb, CurveEndsAndBothPieces) {
    EXPECT_EQ(srgb_to_linear(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(srgb_to_linear(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(srgb_to_linear(0.04045f), 0.04045f / 12.92f);  // still the linear piece
    EXPECT_NEAR(srgb_to_linear(0.5f), 0.214041f, 1e-6);
    EXPECT_EQ(linear_to_srgb_byte(0.0f), 0);
    EXPECT_EQ(linear_to_srgb_byte(1.0f), 255);
    EXPECT_EQ(linear_to_srgb_byte(2.0f), 255);
    EXPECT_EQ(linear_to_srgb_byte(-1.0f), 0);
    EXPECT_EQ(linear_to_srgb_byte(NAN), 0);
    EXPECT_EQ(linear_to_srgb_byte(0.001f), 3);  // 12.92 * 0.001 * 255 = 3.29
}

// Decoding each byte and encoding it back must give the same byte, and the lookup table must equal
// the direct computation exactly, not just closely.
TEST(Srgb, EveryByteSurvivesTheRoundTrip) {
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(linear_to_srgb_byte(srgb_to_linear(float(b) / 255.0f)), b);
        EXPECT_EQ(srgb_to_linear_table()[std::size_t(b)], srgb_to_linear(float(b) / 255.0f));
    }
}

// relative_luminance weights red by 0.2126, so pure red and pure green reach very different L*
// despite equal byte values.
TEST(Lightness, KnownValues) {
    EXPECT_FLOAT_EQ(lightness_of_rgb(255, 255, 255), 100.0f);
    EXPECT_EQ(lightness_of_rgb(0, 0, 0), 0.0f);
    EXPECT_NEAR(lightness_of_rgb(128, 128, 128), 53.585f, 0.0005f);
    EXPECT_NEAR(lightness_of_rgb(255, 0, 0), 53.24f, 0.01f);
    EXPECT_NEAR(lightness_of_rgb(0, 255, 0), 87.73f, 0.01f);
    // Below the knee L* is linear in Y.
    EXPECT_FLOAT_EQ(lightness_from_luminance(0.008f), 0.008f * 24389.0f / 27.0f);
    EXPECT_FLOAT_EQ(relative_luminance(1, 0, 0), 0.2126f);
}

// luminance_from_lightness must invert lightness_from_luminance over 0..100 in quarter steps; at
// L* 8, below the knee, the inverse is linear, Y = L * 27 / 24389.
TEST(Lightness, InverseRecoversTheLuminance) {
    for (float l = 0.0f; l <= 100.0f; l += 0.25f) {
        EXPECT_NEAR(lightness_from_luminance(luminance_from_lightness(l)), l, 1e-3f) << l;
    }
    EXPECT_FLOAT_EQ(luminance_from_lightness(100.0f), 1.0f);
    EXPECT_FLOAT_EQ(luminance_from_lightness(8.0f), 8.0f * 27.0f / 24389.0f);
}

// Each case carries its own tolerance: black must be almost exact, while the chromatic primaries
// allow 0.05.
TEST(Lab, WhiteBlackAndPrimaries) {
    struct Case {
        std::uint8_t r, g, b;
        float l, a, bb, tolerance;
    };
    const Case cases[] = {
        {255, 255, 255, 100.0f, 0.0f, 0.0f, 0.02f},
        {0, 0, 0, 0.0f, 0.0f, 0.0f, 1e-4f},
        {255, 0, 0, 53.24f, 80.09f, 67.20f, 0.05f},
        {0, 0, 255, 32.30f, 79.19f, -107.86f, 0.05f},
        {128, 128, 128, 53.585f, 0.0f, 0.0f, 0.02f},
    };
    for (const Case& c : cases) {
        const Lab lab = srgb_to_lab(c.r, c.g, c.b);
        EXPECT_NEAR(lab.l, c.l, c.tolerance) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_NEAR(lab.a, c.a, c.tolerance) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_NEAR(lab.b, c.bb, c.tolerance) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

// Hue is in degrees, saturation and value in 0..1. Saturation is (max - min) / max, e.g. (200 -
// 50) / 200 = 0.75. Greys and black report hue 0 and saturation 0.
TEST(Hsv, HueSaturationValue) {
    struct Case {
        std::uint8_t r, g, b;
        float h, s, v;
    };
    // For 255,0,128 red is the maximum, so the hue is 60 * (0 - 128) / 255 = -30.118, which the
    // modulo lifts to 329.882.
    const Case cases[] = {
        {255, 0, 0, 0, 1, 1},       {0, 255, 0, 120, 1, 1},   {0, 0, 255, 240, 1, 1},
        {255, 255, 0, 60, 1, 1},    // red wins the tie
        {255, 0, 255, 300, 1, 1},   // negative before the modulo
        {0, 255, 255, 180, 1, 1},   // green wins over blue
        {255, 0, 128, 329.882f, 1, 1},
        {128, 128, 128, 0, 0, 128 / 255.0f},
        {0, 0, 0, 0, 0, 0},
        {200, 50, 50, 0, 0.75f, 200 / 255.0f},
    };
    for (const Case& c : cases) {
        const Hsv hsv = rgb_to_hsv(c.r, c.g, c.b);
        EXPECT_NEAR(hsv.h, c.h, 1e-3f) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_NEAR(hsv.s, c.s, 1e-6f) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_NEAR(hsv.v, c.v, 1e-6f) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

}  // namespace
}  // namespace plume
