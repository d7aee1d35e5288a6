// Area-averaging thumbnails, filtered resizing and the box-approximated blur.

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "image/ops.h"
#include "support/test_images.h"

namespace plume {
namespace {

// A one-row opaque gray image with the given values.
RgbaImage gray_row(const std::vector<int>& values) {
    // Width is the number of values and height is one; each pixel takes four bytes in R, G, B, A
    // order, which is why the index is i * 4 + c.
    RgbaImage image(std::uint32_t(values.size()), 1);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The same value goes into red, green and blue so that any one channel can be read back,
        // and alpha is opaque so that every pixel weighs the same in an average.
        for (int c = 0; c < 3; ++c) image.pixels[i * 4 + std::size_t(c)] = std::uint8_t(values[i]);
        image.pixels[i * 4 + 3] = 255;
    }
    return image;
}

// Reads only the first byte of each four-byte pixel: for a gray_row image red stands for the gray
// level, so pixels 10,10,10,255 and 30,30,30,255 give {10, 30}.
std::vector<int> reds(const RgbaImage& image) {
    std::vector<int> v;
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) v.push_back(image.pixels[i]);
    return v;
}

TEST(Thumbnail, AveragesTheBlockUnderEachPixel) {
    struct Case {
        const char* name;
        std::vector<int> in;
        std::uint32_t out;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"two to one", {10, 30, 100, 200}, 2, {20, 150}},
        {"four to one", {0, 10, 20, 31}, 1, {15}},  // 15.25
        // Three into two: each output covers one and a half source pixels.
        {"fractional cover", {0, 30, 90}, 2, {10, 70}},
        {"rounds to nearest", {0, 1}, 1, {1}},   // 0.5 rounds up
    };
    // Each case shrinks one row to out by 1. In "fractional cover", output 0 spans source 0 to
    // 1.5, giving (0 + 30 * 0.5) / 1.5 = 10, and output 1 spans 1.5 to 3, giving (30 * 0.5 + 90) /
    // 1.5 = 70.
    for (const Case& c : cases) {
        EXPECT_EQ(reds(thumbnail(gray_row(c.in), c.out, 1)), c.expected) << c.name;
    }
}

TEST(Thumbnail, TwoDimensionalBlocksAndSizes) {
    RgbaImage src(4, 4);
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
            std::uint8_t* p = src.at(x, y);
            // Red grows by 40 a column and 4 a row, so every 2 by 2 block has its own mean: block
            // (1, 0) holds 80, 120, 84, 124, mean 102, and block (1, 1) holds 88, 128, 92, 132,
            // mean 110.
            p[0] = std::uint8_t(x * 40 + y * 4);
            p[1] = 0;
            p[2] = 0;
            p[3] = 255;
        }
    }
    const RgbaImage out = thumbnail(src, 2, 2);
    ASSERT_EQ(out.width, 2u);
    ASSERT_EQ(out.height, 2u);
    // Block (0, 0) holds 0, 40, 4, 44: mean 22.
    EXPECT_EQ(reds(out), (std::vector<int>{22, 102, 30, 110}));
    // Asking for the source's own size gives back every byte unchanged.
    EXPECT_EQ(thumbnail(src, 4, 4), src);
    const RgbaImage big = testing::solid_image(1030, 700, {1, 2, 3, 255});
    // A flat colour must survive both an exact halving and the uneven 333 by 217 split, where
    // blocks straddle source pixels; block weights that did not add up to one would shift the 1,
    // 2, 3 values.
    EXPECT_EQ(thumbnail(big, 515, 350), testing::solid_image(515, 350, {1, 2, 3, 255}));
    EXPECT_EQ(thumbnail(big, 333, 217), testing::solid_image(333, 217, {1, 2, 3, 255}));
}

TEST(Thumbnail, TransparentPixelsLendNoColour) {
    RgbaImage src(2, 1);
    src.pixels = {255, 255, 255, 255, 0, 0, 0, 0};
    // White stays 255 rather than dropping to 128, so colour is weighted by alpha, while alpha
    // itself averages (255 + 0) / 2 = 127.5 and rounds up to 128.
    EXPECT_EQ(thumbnail(src, 1, 1).pixels, (std::vector<std::uint8_t>{255, 255, 255, 128}));
}

TEST(ResizeExact, FlatImagesStayFlatAtAnySize) {
    for (ResizeFilter f : {ResizeFilter::Triangle, ResizeFilter::CatmullRom}) {
        for (auto [w, h] : {std::pair(1u, 1u), std::pair(7u, 3u), std::pair(64u, 65u), std::pair(1u, 40u)}) {
            SCOPED_TRACE(::testing::Message() << int(f) << " " << w << "x" << h);
            EXPECT_EQ(resize_exact(testing::solid_image(13, 9, {9, 128, 250, 255}), w, h, f), testing::solid_image(w, h, {9, 128, 250, 255}));
            // Alpha 77 checks that a partly transparent flat colour also comes back exact at every
            // size, including the height-only stretch to 1 by 40.
            EXPECT_EQ(resize_exact(testing::solid_image(13, 9, {9, 128, 250, 77}), w, h, f), testing::solid_image(w, h, {9, 128, 250, 77}));
        }
    }
}

// Output centre 0.25 lies before the first source centre at 0.5, so it takes 0 alone; 0.75 lies a
// quarter of the way from centre 0.5 to 1.5, which gives 25.
TEST(ResizeExact, TriangleInterpolatesLinearly) {
    // Output centres at 0.25, 0.75, 1.25, 1.75 of the two source pixels.
    EXPECT_EQ(reds(resize_exact(gray_row({0, 100}), 4, 1, ResizeFilter::Triangle)),
              (std::vector<int>{0, 25, 75, 100}));
    // Shrinking widens the triangle over the source: a mean of a symmetric ramp.
    EXPECT_EQ(reds(resize_exact(gray_row({10, 20, 30, 40}), 1, 1, ResizeFilter::Triangle)),
              (std::vector<int>{25}));
}

TEST(ResizeExact, CatmullRomPassesThroughTheSamples) {
    // Tripling puts every third output centre on a source centre.
    const std::vector<int> src = {0, 200, 40, 90, 255};
    const std::vector<int> out = reds(resize_exact(gray_row(src), 15, 1, ResizeFilter::CatmullRom));
    // Output i maps to source position (i + 0.5) / 3 - 0.5, so i = 3k + 1 lands exactly on k;
    // Catmull-Rom weighs 1 at distance 0 and 0 at the other whole distances, so that output equals
    // src[k].
    for (std::size_t i = 0; i < src.size(); ++i) EXPECT_EQ(out[3 * i + 1], src[i]) << i;
    // Its overshoot at a hard edge is clamped to the byte range.
    const std::vector<int> edge = reds(resize_exact(gray_row({0, 0, 255, 255}), 16, 1, ResizeFilter::CatmullRom));
    EXPECT_EQ(edge.front(), 0);
    EXPECT_EQ(edge.back(), 255);
}

TEST(ResizeExact, ExtremeAspectChanges) {
    // One axis grows about 667 times while the other shrinks by the same factor, and the flat
    // colour must come through both passes.
    const RgbaImage tall = resize_exact(testing::solid_image(3, 2000, {5, 6, 7, 255}), 2000, 3, ResizeFilter::CatmullRom);
    EXPECT_EQ(tall, testing::solid_image(2000, 3, {5, 6, 7, 255}));
    // A zero target width gives an empty image rather than an error.
    EXPECT_TRUE(resize_exact(testing::solid_image(3, 3, {1, 1, 1, 1}), 0, 5, ResizeFilter::Triangle).empty());
}

TEST(Blur, FlatStaysFlat) {
    // The list reaches 3.0e38, near the largest float, so the box sizes derived from sigma must
    // stay usable even when the blur far exceeds the 31 by 17 image.
    for (float sigma : {0.3f, 1.0f, 4.1f, 20.48f, 5000.0f, 3.0e38f}) {
        SCOPED_TRACE(sigma);
        EXPECT_EQ(blur(testing::solid_image(31, 17, {40, 90, 200, 123}), sigma), testing::solid_image(31, 17, {40, 90, 200, 123}));
        std::vector<float> plane(31 * 17, 0.5358f);
        blur_plane(plane, 31, 17, sigma);
        // ASSERT_EQ on floats demands the very same value, so the passes may not drift off the
        // constant at all.
        for (float v : plane) ASSERT_EQ(v, 0.5358f);
    }
}

TEST(Blur, NoBlurForZeroOrInvalidSigma) {
    const RgbaImage image = gray_row({0, 255, 0, 9});
    for (float sigma : {0.0f, -1.0f, NAN, INFINITY}) EXPECT_EQ(blur(image, sigma), image);
}

// The blurred impulse should be a Gaussian of the requested deviation.
TEST(Blur, ApproximatesAGaussian) {
    for (float sigma : {1.0f, 2.5f, 4.1f, 12.3f}) {
        SCOPED_TRACE(sigma);
        // The impulse has 200 samples on each side, over 16 sigma for the widest case, 12.3, so
        // almost no mass reaches the ends.
        const std::uint32_t n = 401, mid = 200;
        std::vector<float> plane(n, 0.0f);
        plane[mid] = 1.0f;
        blur_plane(plane, n, 1, sigma);
        double sum = 0, var = 0, worst = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            const double d = double(i) - mid;
            sum += plane[i];
            var += plane[i] * d * d;
        }
        EXPECT_NEAR(sum, 1.0, 1e-5);
        // The second moment about the impulse is the variance, so its square root must match sigma
        // within 0.1 percent.
        EXPECT_NEAR(std::sqrt(var), sigma, 1e-3 * sigma);
        // A unit-area Gaussian peaks at 1 / (sqrt(2 pi) sigma), about 0.399 for sigma 1; the box
        // passes only approximate its shape, so each sample may miss by up to 8 percent of that
        // peak.
        const double peak = 1 / (std::sqrt(2 * M_PI) * sigma);
        for (std::uint32_t i = 0; i < n; ++i) {
            const double d = double(i) - mid;
            worst = std::max(worst, std::abs(plane[i] - peak * std::exp(-d * d / (2.0 * sigma * sigma))));
        }
        EXPECT_LT(worst, 0.08 * peak);
    }
}

TEST(Blur, SeparableInBothDirections) {
    const std::uint32_t w = 61, h = 41;
    std::vector<float> plane(w * h, 0.0f);
    plane[20 * w + 30] = 1.0f;
    blur_plane(plane, w, h, 3.0f);
    double vx = 0, vy = 0;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            vx += plane[y * w + x] * (double(x) - 30) * (double(x) - 30);
            vy += plane[y * w + x] * (double(y) - 20) * (double(y) - 20);
        }
    }
    // Sigma 3 means a variance of 9 along x and along y separately, so both passes must use the
    // same deviation.
    EXPECT_NEAR(vx, 9.0, 0.01);
    EXPECT_NEAR(vy, 9.0, 0.01);
    // A mismatched plane is left alone rather than read out of bounds.
    std::vector<float> wrong(5, 1.0f);
    blur_plane(wrong, 3, 3, 2.0f);
    EXPECT_EQ(wrong, std::vector<float>(5, 1.0f));
}

TEST(Blur, RgbaChannelsBlurIndependently) {
    RgbaImage image(9, 1);
    image.at(4, 0)[3] = 255;  // only alpha has an impulse
    const RgbaImage out = blur(image, 1.0f);
    // Red stays zero throughout, so the alpha impulse does not spill into colour.
    for (std::uint32_t x = 0; x < 9; ++x) EXPECT_EQ(out.at(x, 0)[0], 0);
    EXPECT_GT(out.at(3, 0)[3], 0);
    EXPECT_LT(out.at(4, 0)[3], 255);
    // The impulse spreads evenly, so the neighbours at 3 and 5 are equal.
    EXPECT_EQ(out.at(3, 0)[3], out.at(5, 0)[3]);
}

}  // namespace
}  // namespace plume
