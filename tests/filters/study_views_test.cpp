// The study views and their building blocks.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "filters/color.h"
#include "filters/study_views.h"
#include "filters/view_mode.h"
#include "image/ops.h"
#include "support/test_images.h"

namespace plume {
namespace {

using Bytes = std::vector<std::uint8_t>;

RgbaImage one_pixel(Bytes rgba) {
    RgbaImage image(1, 1);
    image.pixels = std::move(rgba);
    return image;
}

RgbaImage noise(std::uint32_t w, std::uint32_t h, unsigned seed) {
    std::mt19937 rng(seed);
    RgbaImage image(w, h);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = std::uint8_t(rng());
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    return image;
}

TEST(ValueTones, LevelBytes) {
    EXPECT_EQ(value_tone_bytes(3), (Bytes{24, 123, 241}));
    EXPECT_EQ(value_tone_bytes(5), (Bytes{24, 70, 123, 180, 241}));
}

TEST(ValueTones, EdgesOfThreeTones) {
    struct Case {
        const char* name;
        Bytes in;
        std::uint8_t tone;
    };
    // L* of the first is 33.333324, just under a third of 100; the second 33.333336.
    const Case cases[] = {
        {"white is index 3, clamped to 2", {255, 255, 255, 255}, 241},
        {"black", {0, 0, 0, 255}, 24},
        {"just under a third", {158, 12, 41, 255}, 24},
        {"just over a third", {52, 64, 180, 7}, 123},
    };
    for (const Case& c : cases) {
        RgbaImage image = one_pixel(c.in);
        posterize_value_tones(image, 3);
        EXPECT_EQ(image.pixels, (Bytes{c.tone, c.tone, c.tone, c.in[3]})) << c.name;
    }
}

// The per-pixel shortcut must agree with L*/100 x n truncated. Every red and
// green with every fifth blue: millions of colours on both sides of each boundary.
TEST(ValueTones, ColoursMatchTheDefinition) {
    std::vector<std::uint32_t> colours;
    for (std::uint32_t c = 0; c < (1u << 24); ++c) {
        if ((c >> 16) % 5 == 0) colours.push_back(c);
    }
    RgbaImage all(std::uint32_t(colours.size()), 1);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        std::uint8_t* p = &all.pixels[i * 4];
        p[0] = std::uint8_t(colours[i]);
        p[1] = std::uint8_t(colours[i] >> 8);
        p[2] = std::uint8_t(colours[i] >> 16);
        p[3] = 255;
    }
    for (int n : {3, 5}) {
        SCOPED_TRACE(n);
        const Bytes tones = value_tone_bytes(n);
        RgbaImage out = all;
        posterize_value_tones(out, n);
        int mismatches = 0;
        for (std::size_t i = 0; i < colours.size() && mismatches < 5; ++i) {
            const std::uint8_t* p = &all.pixels[i * 4];
            const float l = lightness_of_rgb(p[0], p[1], p[2]);
            const float q = l / 100.0f * float(n);
            const int index = q > 0 ? std::min(int(q), n - 1) : 0;
            if (out.pixels[i * 4] != tones[std::size_t(index)]) {
                ADD_FAILURE() << "colour " << colours[i] << " L* " << l;
                ++mismatches;
            }
        }
    }
}

TEST(SaturationView, Greys) {
    struct Case {
        Bytes in;
        std::uint8_t grey;
    };
    const Case cases[] = {
        {{255, 0, 0, 255}, 255}, {{0, 255, 0, 255}, 255}, {{0, 0, 255, 255}, 255},
        {{128, 128, 128, 255}, 0}, {{255, 255, 255, 255}, 0}, {{0, 0, 0, 255}, 0},
        {{200, 50, 50, 255}, 191},  // 0.75 * 255 = 191.25
        {{255, 0, 0, 0}, 255},      // transparent keeps its alpha
        {{10, 0, 0, 30}, 255},
    };
    for (const Case& c : cases) {
        const RgbaImage out = apply_view_mode(one_pixel(c.in), ViewMode::Saturation);
        EXPECT_EQ(out.pixels, (Bytes{c.grey, c.grey, c.grey, c.in[3]}))
            << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]);
    }
}

TEST(DetailRamp, StopsAndBetween) {
    using C = std::array<std::uint8_t, 3>;
    struct Case {
        float t;
        C color;
    };
    const Case cases[] = {
        {0.0f, {0, 0, 4}},       {0.25f, {87, 16, 110}}, {0.5f, {188, 55, 84}},
        {0.75f, {249, 142, 9}},  {1.0f, {252, 255, 164}},
        {0.125f, {44, 8, 57}},   // halfway between the first two stops, rounded half away
        {0.875f, {251, 199, 87}}, // 250.5, 198.5, 86.5
        {2.0f, {252, 255, 164}}, {-1.0f, {0, 0, 4}}, {NAN, {0, 0, 4}},
    };
    for (const Case& c : cases) EXPECT_EQ(detail_ramp_color(c.t), c.color) << c.t;
}

TEST(DetailNormaliser, NinetyEighthPercentileWithAFloor) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(0.0f, 1.0f);
    for (std::size_t n : {1u, 2u, 50u, 100u, 101u, 1000u, 65537u}) {
        SCOPED_TRACE(n);
        std::vector<float> plane(n);
        for (float& v : plane) v = dist(rng);
        std::vector<float> sorted = plane;
        sort_f32_ascending(sorted);
        const float expected = sorted[std::size_t(float(n) * 0.98f)];
        EXPECT_EQ(detail_normaliser(plane), std::max(expected, 0.00001f));
    }
    EXPECT_EQ(detail_normaliser(std::vector<float>{0.3f}), 0.3f);
    EXPECT_EQ(detail_normaliser(std::vector<float>{0.000001f}), 0.00001f);
    EXPECT_EQ(detail_normaliser(std::vector<float>(100, 0.0f)), 0.00001f);
    EXPECT_EQ(detail_normaliser(std::vector<float>{}), 0.00001f);
}

TEST(DetailNormaliser, SortUsesTotalOrder) {
    std::vector<float> v = {1.0f, -0.0f, NAN, 0.0f, -INFINITY, -1.0f};
    sort_f32_ascending(v);
    EXPECT_EQ(v[0], -INFINITY);
    EXPECT_EQ(v[1], -1.0f);
    EXPECT_TRUE(std::signbit(v[2]) && v[2] == 0.0f);
    EXPECT_FALSE(std::signbit(v[3]));
    EXPECT_EQ(v[4], 1.0f);
    EXPECT_TRUE(std::isnan(v[5]));
}

TEST(Planes, LightnessAndDifference) {
    RgbaImage image(3, 1);
    image.pixels = {255, 255, 255, 0, 0, 0, 0, 255, 128, 128, 128, 9};
    const std::vector<float> plane = lightness_plane(image);
    ASSERT_EQ(plane.size(), 3u);
    EXPECT_FLOAT_EQ(plane[0], 1.0f);
    EXPECT_EQ(plane[1], 0.0f);
    EXPECT_NEAR(plane[2], 0.53585f, 5e-6f);
    EXPECT_EQ(abs_difference_plane({1.0f, 0.25f, -2.0f}, {0.5f, 1.0f, 2.0f}),
              (std::vector<float>{0.5f, 0.75f, 4.0f}));
}

TEST(WorkCopy, Sizes) {
    struct Case {
        std::uint32_t w, h, ww, wh;
    };
    const Case cases[] = {
        {1024, 600, 1024, 600},  {600, 1024, 600, 1024}, {2048, 1000, 1024, 500},
        {1025, 10, 1024, 10},    {4096, 4096, 1024, 1024}, {3000, 2000, 1024, 683},
        {5000, 1, 1024, 1},      {1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(work_copy_size(c.w, c.h), (ImageSize{c.ww, c.wh})) << c.w << "x" << c.h;
    }
}

TEST(DetailView, FlatImageShowsNoDetail) {
    for (auto [w, h] : {std::pair(1u, 1u), std::pair(40u, 30u), std::pair(2048u, 1000u)}) {
        SCOPED_TRACE(::testing::Message() << w << "x" << h);
        RgbaImage image = testing::solid_image(w, h, {90, 140, 200, 255});
        for (std::size_t i = 3; i < image.pixels.size(); i += 16) image.pixels[i] = 60;
        const RgbaImage out = apply_view_mode(image, ViewMode::Detail);
        ASSERT_EQ(out.width, w);
        ASSERT_EQ(out.height, h);
        for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
            ASSERT_EQ(out.pixels[i], 0);
            ASSERT_EQ(out.pixels[i + 1], 0);
            ASSERT_EQ(out.pixels[i + 2], 4);
            // Enlarging back may soften an alpha that changes every fourth pixel.
            if (w <= 1024) {
                ASSERT_EQ(out.pixels[i + 3], image.pixels[i + 3]);
            }
        }
    }
}

TEST(DetailView, NoiseIsBrighterThanCalm) {
    // Left half noise, right half flat: the ramp is far brighter on the left.
    RgbaImage image = noise(200, 100, 3);
    for (std::uint32_t y = 0; y < 100; ++y) {
        for (std::uint32_t x = 100; x < 200; ++x) {
            std::uint8_t* p = image.at(x, y);
            p[0] = p[1] = p[2] = 128;
        }
    }
    const RgbaImage out = apply_view_mode(image, ViewMode::Detail);
    EXPECT_GT(lightness_of_rgb(out.at(30, 50)[0], out.at(30, 50)[1], out.at(30, 50)[2]), 60.0f);
    EXPECT_LT(lightness_of_rgb(out.at(190, 50)[0], out.at(190, 50)[1], out.at(190, 50)[2]), 5.0f);
}

TEST(SquintView, BlursAndKeepsTheSize) {
    EXPECT_EQ(apply_view_mode(testing::solid_image(2048, 1000, {1, 2, 3, 4}), ViewMode::Squint), testing::solid_image(2048, 1000, {1, 2, 3, 4}));
    // A fine checkerboard melts into its mean grey.
    RgbaImage checker(64, 64);
    for (std::uint32_t y = 0; y < 64; ++y) {
        for (std::uint32_t x = 0; x < 64; ++x) {
            std::uint8_t* p = checker.at(x, y);
            p[0] = p[1] = p[2] = ((x + y) & 1) ? 255 : 0;
            p[3] = 255;
        }
    }
    const RgbaImage out = apply_view_mode(checker, ViewMode::Squint);  // sigma 1.28
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
        ASSERT_NEAR(out.pixels[i], 128, 20);
        ASSERT_EQ(out.pixels[i + 3], 255);
    }
}

TEST(ApplyViewMode, EveryModeKeepsTheSizeAndBothOverloadsAgree) {
    const RgbaImage image = noise(37, 21, 11);
    const ViewMode modes[] = {ViewMode::None,   ViewMode::Values3, ViewMode::Values5,
                              ViewMode::Saturation, ViewMode::Detail, ViewMode::Squint,
                              ViewMode::Plain,  ViewMode::Gray,    ViewMode(99)};
    for (ViewMode m : modes) {
        SCOPED_TRACE(int(m));
        const RgbaImage out = apply_view_mode(image, m);
        EXPECT_EQ(out.width, image.width);
        EXPECT_EQ(out.height, image.height);
        EXPECT_EQ(apply_view_mode(RgbaImage(image), m), out);
    }
    EXPECT_EQ(apply_view_mode(image, ViewMode::Plain), image);
    EXPECT_EQ(apply_view_mode(image, ViewMode::None), image);
    EXPECT_EQ(apply_view_mode(image, ViewMode(99)), image);
    EXPECT_EQ(apply_view_mode(image, ViewMode::Gray), to_grayscale(image));
}

TEST(ApplyViewMode, EmptyImages) {
    for (ViewMode m : {ViewMode::Detail, ViewMode::Squint, ViewMode::Values3, ViewMode::Gray}) {
        const RgbaImage out = apply_view_mode(RgbaImage(0, 7), m);
        EXPECT_EQ(out.width, 0u);
        EXPECT_EQ(out.height, 7u);
    }
}

}  // namespace
}  // namespace plume
