// The study views and their building blocks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "filters/color.h"
#include "filters/study_views.h"
#include "filters/view_mode.h"
#include "image/ops.h"
#include "support/test_images.h"

namespace plume {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a 1×1 image whose pixel bytes are exactly `rgba`, so callers pass four bytes in RGBA
// order.
RgbaImage one_pixel(Bytes rgba) {
    RgbaImage image(1, 1);
    image.pixels = std::move(rgba);
    return image;
}

// Seeding `std::mt19937` makes each seed give the same image on every run. Each byte keeps the low
// eight bits of one draw. The second loop then overwrites every fourth byte, starting at index 3,
// with 255, so the result is always opaque.
RgbaImage noise(std::uint32_t w, std::uint32_t h, unsigned seed) {
    std::mt19937 rng(seed);
    RgbaImage image(w, h);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = std::uint8_t(rng());
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    return image;
}

TEST(ValueTones, LevelBytes) {
    // The expected grey bytes run from darkest tone to lightest. The other tests look up tones
    // from this list by index.
    EXPECT_EQ(value_tone_bytes(3), (Bytes{24, 123, 241}));
    EXPECT_EQ(value_tone_bytes(5), (Bytes{24, 70, 123, 180, 241}));
}

// Each pixel is posterised to three tones: all three colour bytes must become the tone's grey, and
// alpha must pass through unchanged. The last case's alpha of 7 checks that. White has L* 100, so
// 100 / 100 × 3 = 3, one past the last index, which is why it lands on tone 2.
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
    // This scans all 16,777,216 colours. It keeps those whose blue byte, bits 16 to 23, is a
    // multiple of 5, giving 52 blues × 65,536 = 3,407,872 colours.
    for (std::uint32_t c = 0; c < (1u << 24); ++c) {
        if ((c >> 16) % 5 == 0) colours.push_back(c);
    }
    // All the colours sit in a single row, one pixel each.
    RgbaImage all(std::uint32_t(colours.size()), 1);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        std::uint8_t* p = &all.pixels[i * 4];
        // The low byte is red, the next green, the third blue.
        p[0] = std::uint8_t(colours[i]);
        p[1] = std::uint8_t(colours[i] >> 8);
        p[2] = std::uint8_t(colours[i] >> 16);
        p[3] = 255;
    }
    for (int n : {3, 5}) {
        SCOPED_TRACE(n);
        const Bytes tones = value_tone_bytes(n);
        // Posterising a copy keeps `all` as the untouched input from which L* is recomputed below.
        RgbaImage out = all;
        posterize_value_tones(out, n);
        int mismatches = 0;
        // The loop stops after five mismatches so that a broken shortcut doesn't flood the output.
        for (std::size_t i = 0; i < colours.size() && mismatches < 5; ++i) {
            const std::uint8_t* p = &all.pixels[i * 4];
            const float l = lightness_of_rgb(p[0], p[1], p[2]);
            const float q = l / 100.0f * float(n);
            // This is the definition being checked. For L* 50 and n = 5, q = 2.5 truncates to
            // index 2. q ≥ n is clamped to n − 1, and q ≤ 0, or NaN since `q > 0` is then false,
            // gives 0.
            const int index = q > 0 ? std::min(int(q), n - 1) : 0;
            // Only the red byte is compared; EdgesOfThreeTones already checks that all three bytes
            // are equal.
            if (out.pixels[i * 4] != tones[std::size_t(index)]) {
                ADD_FAILURE() << "colour " << colours[i] << " L* " << l;
                ++mismatches;
            }
        }
    }
}

// The expected greys agree with (max − min) / max scaled to 255. For 200,50,50 that is 150 / 200 =
// 0.75. Every grey, black included, gives 0, and alpha plays no part in the grey.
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

// The expected colours are five stops at t = 0, 0.25, 0.5, 0.75 and 1, with linear blending
// between neighbours. Take t = 0.125: it is halfway between 0,0,4 and 87,16,110, giving 43.5, 8,
// 57, which rounds to 44, 8, 57. Values of t outside [0, 1] clamp to the end stops, and NaN gives
// the first stop.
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

// The expected value is the element at index floor(n × 0.98) of the ascending sort, raised to at
// least 0.00001. For n = 1 the index is 0; for n = 50 it is 49, the last; for n = 101 it is
// floor(98.98) = 98. Because 0.98 < 1, the index is always below n.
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
    // One value is its own percentile; a tiny value, all zeros and an empty plane all give the
    // floor.
    EXPECT_EQ(detail_normaliser(std::vector<float>{0.3f}), 0.3f);
    EXPECT_EQ(detail_normaliser(std::vector<float>{0.000001f}), 0.00001f);
    EXPECT_EQ(detail_normaliser(std::vector<float>(100, 0.0f)), 0.00001f);
    EXPECT_EQ(detail_normaliser(std::vector<float>{}), 0.00001f);
}

// The sort gives −0 and +0 fixed places, −0 first, and puts the NaN after every number. With a
// plain `<` comparison neither order would be fixed.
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

// The plane holds L* / 100 per pixel. The alphas of 0 and 9 show that alpha is ignored: white
// gives 1, black gives 0, and grey 128 gives about 0.53585. The difference is elementwise |a − b|,
// so |−2 − 2| = 4.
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

// A longer side above 1024 is scaled down to 1024, keeping the aspect ratio and rounding the other
// side. For 3000×2000, 2000 × 1024 / 3000 = 682.67 rounds to 683. For 5000×1 the short side would
// be 0.2048, yet it stays 1. Sides of 1024 or less are left as they are.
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
    // The 2048×1000 case goes through a 1024×500 work copy and is enlarged back.
    for (auto [w, h] : {std::pair(1u, 1u), std::pair(40u, 30u), std::pair(2048u, 1000u)}) {
        SCOPED_TRACE(::testing::Message() << w << "x" << h);
        RgbaImage image = testing::solid_image(w, h, {90, 140, 200, 255});
        // Stepping 16 bytes touches the alpha of every fourth pixel, so the test can check that
        // alpha follows the input.
        for (std::size_t i = 3; i < image.pixels.size(); i += 16) image.pixels[i] = 60;
        const RgbaImage out = apply_view_mode(image, ViewMode::Detail);
        ASSERT_EQ(out.width, w);
        ASSERT_EQ(out.height, h);
        for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
            // A flat colour has no local difference, so every pixel maps to the ramp's first stop,
            // 0,0,4.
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

// With 200 pixels on the longer side, the detail blurs have sigmas max(0.8, 1) = 1 and 2.4. The
// sampled points, x = 30 and x = 190, therefore lie well clear of the boundary at x = 100.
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
    // A constant image stays constant through the 1024×500 work copy, the blur and the
    // enlargement; alpha 4 included.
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
        // The checkerboard's mean is 127.5; the tolerance of 20 allows for the blur not fully
        // flattening the alternation.
        ASSERT_NEAR(out.pixels[i], 128, 20);
        ASSERT_EQ(out.pixels[i + 3], 255);
    }
}

TEST(ApplyViewMode, EveryModeKeepsTheSizeAndBothOverloadsAgree) {
    const RgbaImage image = noise(37, 21, 11);
    // ViewMode(99) is not a named mode; it must leave the image untouched, just like Plain and
    // None.
    const ViewMode modes[] = {ViewMode::None,   ViewMode::Values3, ViewMode::Values5,
                              ViewMode::Saturation, ViewMode::Detail, ViewMode::Squint,
                              ViewMode::Plain,  ViewMode::Gray,    ViewMode(99)};
    for (ViewMode m : modes) {
        SCOPED_TRACE(int(m));
        const RgbaImage out = apply_view_mode(image, m);
        EXPECT_EQ(out.width, image.width);
        EXPECT_EQ(out.height, image.height);
        // The temporary copy selects the overload that takes its image by value; it must match the
        // const-reference result.
        EXPECT_EQ(apply_view_mode(RgbaImage(image), m), out);
    }
    EXPECT_EQ(apply_view_mode(image, ViewMode::Plain), image);
    EXPECT_EQ(apply_view_mode(image, ViewMode::None), image);
    EXPECT_EQ(apply_view_mode(image, ViewMode(99)), image);
    EXPECT_EQ(apply_view_mode(image, ViewMode::Gray), to_grayscale(image));
}

// The blur, the detail and the squint views written as plain single-threaded
// loops, one value at a time: the fast, threaded code must give the same bits.
namespace reference {

// `radius` is the half-width of the box, and `alpha` the weight of each sample just outside it.
// `scale` is 1 / (2r + 1 + 2·alpha), so the weights sum to one.
struct Pass {
    std::int64_t radius = 0;
    double alpha = 0, scale = 1;
};

// Three equal extended boxes whose variances add up to sigma squared.
Pass box_pass(double sigma) {
    // A box of width 2r + 1 has variance r(r + 1) / 3, and each of the three passes needs v =
    // sigma² / 3. For sigma = 3, v = 3 and the first guess is floor((√37 − 1) / 2) = 2. The loops
    // then settle on the largest r with r(r + 1) / 3 ≤ v, still 2. The result is plain = 2, edge =
    // 6, alpha = 5 × 1 / 12 ≈ 0.417 and scale = 1 / 5.833 ≈ 0.171.
    const double v = sigma * sigma / 3;
    std::int64_t r = std::int64_t(std::clamp(std::floor((std::sqrt(12 * v + 1) - 1) / 2), 0.0, double(1 << 30)));
    while (r < (1 << 30) && double(r + 1) * double(r + 2) / 3 <= v) ++r;
    while (r > 0 && double(r) * double(r + 1) / 3 > v) --r;
    const double plain = double(r) * double(r + 1) / 3;
    const double edge = double(r + 1) * double(r + 1) - v;
    // For sigma 0.4, r = 0 and alpha ≈ 0.028, so the pass is the pixel itself plus slight weight
    // from its neighbours. The `edge > 0` guard keeps the division away from zero.
    const double alpha = std::clamp(edge > 0 ? (2 * r + 1) * (v - plain) / (2 * edge) : 0.0, 0.0, 1.0);
    return {r, alpha, 1 / (2 * double(r) + 1 + 2 * alpha)};
}

// Indices outside [0, n − 1] read the end values, which is how edges are extended; n must be at
// least 1.
std::int64_t clamped(std::int64_t i, std::int64_t n) { return std::clamp<std::int64_t>(i, 0, n - 1); }

// One pass along a row. A box wider than the row sees the whole row and copies
// of its ends; otherwise a running sum over the row with its ends repeated.
std::vector<float> row_pass(const std::vector<float>& v, const Pass& p) {
    const std::int64_t n = std::int64_t(v.size()), r = p.radius;
    std::vector<float> out(v.size());
    // Every window here reaches past both ends. Take n = 3, r = 5, i = 0: the window holds the row
    // total, 5 copies of the first value and 3 of the last, 11 = 2r + 1 samples. The alpha samples
    // also fall outside the row, so they are the first and last values.
    if (r >= n) {
        const double first = v[0], last = v[std::size_t(n - 1)];
        double total = 0;
        for (float x : v) total += x;
        for (std::int64_t i = 0; i < n; ++i) {
            const double sum = total + double(r - i) * first + double(r - (n - 1 - i)) * last;
            out[std::size_t(i)] = float((sum + p.alpha * (first + last)) * p.scale);
        }
        return out;
    }
    const auto at = [&](std::int64_t i) { return double(v[std::size_t(clamped(i, n))]); };
    double sum = 0;
    // The running sum starts as the window −r..r around index 0, with clamped reads repeating the
    // first value.
    for (std::int64_t j = -r; j <= r; ++j) sum += at(j);
    for (std::int64_t i = 0; i < n; ++i) {
        out[std::size_t(i)] = float((sum + p.alpha * (at(i - r - 1) + at(i + r + 1))) * p.scale);
        // Sliding the window adds the sample entering at i + r + 1 and drops the one leaving at i
        // − r.
        sum += at(i + r + 1) - at(i - r);
    }
    return out;
}

// One pass along a column: the running sum starts from copies of the first value.
std::vector<float> column_pass(const std::vector<float>& v, const Pass& p) {
    const std::int64_t n = std::int64_t(v.size()), r = p.radius;
    std::vector<float> out(v.size());
    const auto at = [&](std::int64_t i) { return double(v[std::size_t(clamped(i, n))]); };
    // This builds the same starting window as the row pass, but in a different addition order: r
    // copies of v[0], then v[0..min(r, n − 1)], then copies of the last value. Since results must
    // match bit for bit, that order matters. For n = 2, r = 3 it is 3·v0 + v0 + v1 + 2·v1, seven
    // samples.
    double sum = double(r) * v[0];
    for (std::int64_t j = 0; j <= std::min(r, n - 1); ++j) sum += v[std::size_t(j)];
    if (r > n - 1) sum += double(r - (n - 1)) * v[std::size_t(n - 1)];
    for (std::int64_t i = 0; i < n; ++i) {
        out[std::size_t(i)] = float((sum + p.alpha * (at(i - r - 1) + at(i + r + 1))) * p.scale);
        sum += at(i + r + 1) - at(i - r);
    }
    return out;
}

// The blur of `channels` interleaved planes: rows first, then columns.
std::vector<float> blur(std::vector<float> data, std::size_t width, std::size_t height, int channels, float sigma) {
    // A sigma of zero, a negative sigma, a NaN or infinite sigma, or empty data returns the input
    // unchanged.
    if (!(std::isfinite(sigma) && sigma > 0) || data.empty()) return data;
    const Pass p = box_pass(sigma);
    const std::size_t stride = width * std::size_t(channels);
    for (std::size_t y = 0; y < height; ++y) {
        for (int c = 0; c < channels; ++c) {
            std::vector<float> line(width);
            for (std::size_t x = 0; x < width; ++x) line[x] = data[y * stride + x * channels + c];
            // Each row of each channel gets three box passes, whose variances add up to sigma².
            for (int k = 0; k < 3; ++k) line = row_pass(line, p);
            for (std::size_t x = 0; x < width; ++x) data[y * stride + x * channels + c] = line[x];
        }
    }
    // Index i over the stride covers every x and channel pair, so each interleaved column is
    // blurred once.
    for (std::size_t i = 0; i < stride; ++i) {
        std::vector<float> line(height);
        for (std::size_t y = 0; y < height; ++y) line[y] = data[y * stride + i];
        for (int k = 0; k < 3; ++k) line = column_pass(line, p);
        for (std::size_t y = 0; y < height; ++y) data[y * stride + i] = line[y];
    }
    return data;
}

RgbaImage blur(const RgbaImage& image, float sigma) {
    if (!(std::isfinite(sigma) && sigma > 0) || image.empty()) return image;
    const std::vector<float> out =
        blur(std::vector<float>(image.pixels.begin(), image.pixels.end()), image.width, image.height, 4, sigma);
    RgbaImage result(image.width, image.height);
    // Clamping to [0, 255] and then adding 0.5 before truncation rounds halves upwards, so 127.5
    // becomes 128.
    for (std::size_t i = 0; i < out.size(); ++i) result.pixels[i] = std::uint8_t(std::clamp(out[i], 0.0f, 255.0f) + 0.5f);
    return result;
}

// The work copy and the enlargement use the image library's resampling on one thread.
RgbaImage work_copy(const RgbaImage& image) {
    const ImageSize size = work_copy_size(image.width, image.height);
    // The image is returned as it is when it already fits, so small images are never resampled.
    return size.width == image.width && size.height == image.height ? image : thumbnail(image, size.width, size.height);
}

// The view is brought back to the full image size with the triangle filter, or returned as it is
// when the sizes already match.
RgbaImage enlarged(const RgbaImage& view, const RgbaImage& image) {
    if (view.width == image.width && view.height == image.height) return view;
    return resize_exact(view, image.width, image.height, ResizeFilter::Triangle);
}

RgbaImage detail(const RgbaImage& image) {
    const RgbaImage w = work_copy(image);
    // m is the longer side of the work copy, so at most 1024. For 1024 the two blurs below use
    // sigmas 4.096 and 12.288.
    const float m = float(std::max(w.width, w.height));
    std::vector<float> lightness;
    for (std::size_t i = 0; i < w.pixels.size(); i += 4) {
        lightness.push_back(lightness_of_rgb(w.pixels[i], w.pixels[i + 1], w.pixels[i + 2]) / 100.0f);
    }
    const std::vector<float> blurred = reference::blur(lightness, w.width, w.height, 1, std::max(0.004f * m, 1.0f));
    std::vector<float> difference;
    // The absolute difference between lightness and its blur measures how much each pixel stands
    // out locally.
    for (std::size_t i = 0; i < lightness.size(); ++i) difference.push_back(std::fabs(lightness[i] - blurred[i]));
    const std::vector<float> local = reference::blur(difference, w.width, w.height, 1, std::max(0.012f * m, 1.0f));
    std::vector<float> sorted = local;
    sort_f32_ascending(sorted);
    // This is the same index and floor that the normaliser tests expect.
    const float normaliser = std::max(sorted[std::size_t(float(sorted.size()) * 0.98f)], 0.00001f);
    RgbaImage out(w.width, w.height);
    for (std::size_t i = 0; i < local.size(); ++i) {
        const auto c = detail_ramp_color(local[i] / normaliser);
        out.pixels[i * 4] = c[0];
        out.pixels[i * 4 + 1] = c[1];
        out.pixels[i * 4 + 2] = c[2];
        // Alpha is taken from the work copy, not from the full image, so it follows any reduction.
        out.pixels[i * 4 + 3] = w.pixels[i * 4 + 3];
    }
    return enlarged(out, image);
}

RgbaImage squint(const RgbaImage& image) {
    const RgbaImage w = work_copy(image);
    // The sigma is 2% of the work copy's longer side, 20.48 at 1024. All four channels are
    // blurred, alpha included.
    return enlarged(reference::blur(w, 0.02f * float(std::max(w.width, w.height))), image);
}

}  // namespace reference

// Noise with a few translucent pixels in its last rows only, so that workers
// given only opaque rows must still treat the image as translucent.
RgbaImage noise_translucent_at_the_end(std::uint32_t w, std::uint32_t h, unsigned seed) {
    RgbaImage image = noise(w, h, seed);
    // Every third pixel of the last row gets alpha x × 7, keeping the low byte, so alpha is 0 at x
    // = 0 and wraps past x = 36.
    for (std::uint32_t x = 0; x < w; x += 3) image.at(x, h - 1)[3] = std::uint8_t(x * 7);
    return image;
}

// Each test below repeats with these worker counts and expects identical results every time.
const unsigned kWorkerCounts[] = {1, 2, 3, 8};

// The image blur and the plane blur are both checked against the plain loops, for every case and
// worker count.
TEST(Blur, SameAsThePlainLoopsOnAnyNumberOfWorkers) {
    struct Case {
        std::uint32_t w, h;
        float sigma;
    };
    // Radius 0 (alpha only), ordinary radii, boxes wider than the image in one or
    // both directions, one-pixel lines and images; no blur for sigma 0, negative or NaN.
    const Case cases[] = {
        {1, 1, 3.0f},    {1, 9, 2.0f},   {9, 1, 2.0f},   {5, 3, 0.4f},  {5, 3, 50.0f},
        {33, 17, 1.0f},  {33, 17, 3.7f}, {17, 33, 9.0f}, {64, 5, 4.0f}, {101, 67, 12.3f},
        {6, 6, 0.0f},    {6, 6, -1.0f},  {6, 6, std::nanf("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " sigma " << c.sigma);
        const RgbaImage image = noise(c.w, c.h, c.w * 31 + c.h);
        const RgbaImage expected = reference::blur(image, c.sigma);
        std::vector<float> plane(std::size_t(c.w) * c.h);
        // The plane is red / 255, with every fifth value scaled by a further 1e-6. The wide spread
        // of magnitudes makes any change in addition order visible.
        for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = float(image.pixels[i * 4]) / 255.0f * (i % 5 ? 1.0f : 1e-6f);
        const std::vector<float> expected_plane = reference::blur(plane, c.w, c.h, 1, c.sigma);
        for (unsigned workers : kWorkerCounts) {
            SCOPED_TRACE(::testing::Message() << workers << " workers");
            EXPECT_EQ(blur(image, c.sigma, workers), expected);
            std::vector<float> blurred = plane;
            blur_plane(blurred, c.w, c.h, c.sigma, workers);
            ASSERT_EQ(blurred.size(), expected_plane.size());
            // `memcmp` compares bits, so it also separates −0 from +0, which `==` would treat as
            // equal.
            EXPECT_EQ(std::memcmp(blurred.data(), expected_plane.data(), blurred.size() * sizeof(float)), 0);
        }
    }
}

// The 1031×77 images reduce to 1024×76, the work-copy size (77 × 1024 / 1031 ≈ 76.48). Both the
// opaque and the translucent image must come out the same for every worker count.
TEST(WorkCopy, ReductionAndEnlargementDoNotDependOnTheWorkers) {
    const RgbaImage opaque = noise(1031, 77, 5);
    const RgbaImage translucent = noise_translucent_at_the_end(1031, 77, 6);
    for (const RgbaImage* image : {&opaque, &translucent}) {
        const RgbaImage reduced = thumbnail(*image, 1024, 76);
        const RgbaImage grown = resize_exact(*image, 2100, 161, ResizeFilter::Triangle);
        for (unsigned workers : kWorkerCounts) {
            SCOPED_TRACE(::testing::Message() << workers << " workers");
            EXPECT_EQ(thumbnail(*image, 1024, 76, workers), reduced);
            EXPECT_EQ(resize_exact(*image, 2100, 161, ResizeFilter::Triangle, workers), grown);
        }
    }
}

// Each case is compared for every worker count and also through `apply_view_mode`, so the mode
// dispatch must reach the same code.
TEST(DetailAndSquint, SameAsThePlainLoopsOnAnyNumberOfWorkers) {
    struct Case {
        const char* name;
        RgbaImage image;
    };
    // Odd sizes, one-pixel images and lines, blurs wider than the image, and
    // images reduced to a work copy and enlarged back.
    const Case cases[] = {
        {"one pixel", noise(1, 1, 1)},
        {"one column", noise(1, 13, 2)},
        {"one row", noise(29, 1, 3)},
        {"odd", noise(37, 23, 4)},
        {"wide and short", noise_translucent_at_the_end(300, 7, 5)},
        {"reduced, odd", noise_translucent_at_the_end(1030, 9, 6)},
        {"reduced, tall", noise(11, 1500, 7)},
        {"reduced, large", noise(1100, 700, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RgbaImage detail = reference::detail(c.image);
        const RgbaImage squint = reference::squint(c.image);
        for (unsigned workers : kWorkerCounts) {
            SCOPED_TRACE(::testing::Message() << workers << " workers");
            EXPECT_EQ(detail_view(c.image, workers), detail);
            EXPECT_EQ(squint_view(c.image, workers), squint);
        }
        EXPECT_EQ(apply_view_mode(c.image, ViewMode::Detail), detail);
        EXPECT_EQ(apply_view_mode(c.image, ViewMode::Squint), squint);
    }
}

TEST(DetailNormaliser, SameAsSortingOnAnyNumberOfWorkers) {
    std::mt19937 rng(9);
    std::vector<float> values(100003);
    // Many repeats, both zeros, tiny and large values: the selection must land on
    // the same value as the sort.
    for (float& v : values) v = float(rng() % 1000) * (rng() % 7 == 0 ? 1e-7f : 1e-3f) * (rng() % 11 == 0 ? -1.0f : 1.0f);
    values[5] = -0.0f;
    std::vector<float> sorted = values;
    sort_f32_ascending(sorted);
    // For 100,003 values the index is floor(98,002.94) = 98,002.
    const float expected = std::max(sorted[std::size_t(float(sorted.size()) * 0.98f)], 0.00001f);
    for (unsigned workers : kWorkerCounts) EXPECT_EQ(detail_normaliser(values, workers), expected) << workers;
}

// A zero-width image with height 7 must keep both sides, for modes that blur, posterise or convert
// to grey.
TEST(ApplyViewMode, EmptyImages) {
    for (ViewMode m : {ViewMode::Detail, ViewMode::Squint, ViewMode::Values3, ViewMode::Gray}) {
        const RgbaImage out = apply_view_mode(RgbaImage(0, 7), m);
        EXPECT_EQ(out.width, 0u);
        EXPECT_EQ(out.height, 7u);
    }
}

}  // namespace
}  // namespace plume
