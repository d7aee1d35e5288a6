/*
 * Tests extract_palette. It samples pixels with alpha above 16, from a 160 x 160 thumbnail when
 * either side exceeds 160. It seeds up to k centres by farthest-point selection starting from the
 * mean, refines them by k-means, and returns colours ordered by member count, each with its share
 * of the samples. reference_palette spells out that algorithm step by step and must match
 * extract_palette bit for bit, also with other values of its third argument and of PaletteLanes.
 * Other tests pin down ties, empty inputs, the size cut-off and determinism across threads.
 */
#include "filters/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>

#include "filters/color.h"
#include "image/ops.h"
#include "support/test_images.h"

namespace plume {
namespace {

using testing::solid_image;
using testing::make_image;
using Px = std::array<std::uint8_t, 4>;

constexpr Px kRed{220, 20, 30, 255};
constexpr Px kBlue{10, 40, 200, 255};

// With one colour every sample lies on the mean, so no second centre is seeded and the share is
// exactly 1.
TEST(PaletteExtract, FlatImageGivesOneColourWithWholeShare) {
    const auto palette = extract_palette(solid_image(100, 40, {12, 200, 34, 255}), 6);
    ASSERT_EQ(palette.size(), 1u);
    EXPECT_EQ(palette[0].color, (Rgb{12, 200, 34}));
    EXPECT_EQ(palette[0].share, 1.0f);
}

TEST(PaletteExtract, TwoColoursMoreFrequentFirst) {
    // 30 of 100 columns red, the rest blue.
    const RgbaImage image = make_image(100, 10, [](std::uint32_t x, std::uint32_t) { return x < 30 ? kRed : kBlue; });
    const auto palette = extract_palette(image, 6);
    ASSERT_EQ(palette.size(), 2u);
    // Blue has 700 of the 1000 samples, so it sorts first with share 0.7.
    EXPECT_EQ(palette[0], (PaletteEntry{{10, 40, 200}, 0.7f}));
    EXPECT_EQ(palette[1], (PaletteEntry{{220, 20, 30}, 0.3f}));
    // palette_colors yields the same colours in the same order, without shares.
    EXPECT_EQ(palette_colors(image, 6), (std::vector<Rgb>{{10, 40, 200}, {220, 20, 30}}));
}

TEST(PaletteExtract, NothingToSampleOrNoColourAsked) {
    struct Case {
        const char* name;
        RgbaImage image;
        std::size_t k;
    };
    // An alpha of exactly 16 is not sampled, so these images and the empty one give no samples; a
    // k of 0 returns empty before any sampling.
    const Case cases[] = {
        {"fully transparent", solid_image(20, 20, {255, 0, 0, 0}), 6},
        {"alpha exactly 16", solid_image(20, 20, {255, 0, 0, 16}), 6},
        {"k is 0", solid_image(20, 20, kRed), 0},
        {"no pixels", RgbaImage(), 6},
    };
    for (const Case& c : cases) EXPECT_TRUE(extract_palette(c.image, c.k).empty()) << c.name;
}

TEST(PaletteExtract, AlphaAbove16CountsAndShareIsOfSampledPixelsOnly) {
    // Left half alpha 16 (ignored), then a quarter alpha 17 red, a quarter opaque blue.
    const RgbaImage image = make_image(8, 1, [](std::uint32_t x, std::uint32_t) -> Px {
        if (x < 4) return {0, 255, 0, 16};
        return x < 6 ? Px{220, 20, 30, 17} : kBlue;
    });
    // Both colours lie equally far from the mean, so the last sample (blue) seeds the
    // second centre and red the third; the mean's centre ends empty.
    const auto palette = extract_palette(image, 6);
    ASSERT_EQ(palette.size(), 2u);
    // Shares divide by the 4 sampled pixels, not all 8, so each colour gets 0.5.
    EXPECT_EQ(palette[0], (PaletteEntry{{10, 40, 200}, 0.5f}));
    EXPECT_EQ(palette[1], (PaletteEntry{{220, 20, 30}, 0.5f}));
}

TEST(PaletteExtract, OnlyImagesLongerThan160AreSqueezedBeforeSampling) {
    // One-pixel black and white stripes keep their two colours when sampled whole;
    // squeezed to 160 x 160 every sample averages several stripes into a grey.
    const auto stripes = [](std::uint32_t w, std::uint32_t h) {
        return make_image(w, h, [](std::uint32_t x, std::uint32_t) -> Px {
            return x % 2 ? Px{255, 255, 255, 255} : Px{0, 0, 0, 255};
        });
    };
    // Widths 100 and 160 do not exceed the limit, so the stripes are sampled whole and black and
    // white each take half.
    for (std::uint32_t w : {100u, 160u}) {
        const auto palette = extract_palette(stripes(w, 40), 6);
        ASSERT_EQ(palette.size(), 2u) << w;
        EXPECT_EQ(palette[0].share, 0.5f) << w;
        EXPECT_EQ(palette[1].share, 0.5f) << w;
    }
    // At 1000 wide the thumbnail blends stripes, so every resulting red lies well between black
    // and white.
    const auto squeezed = extract_palette(stripes(1000, 200), 6);
    ASSERT_FALSE(squeezed.empty());
    for (const PaletteEntry& e : squeezed) {
        EXPECT_GT(e.color.r, 64);
        EXPECT_LT(e.color.r, 192);
    }
}

TEST(PaletteExtract, SeedingTakesTheLastFarthestSampleAndEqualCountsKeepCentreOrder) {
    // Two pixels at the same distance from their mean: the later one seeds the second
    // centre, the mean's centre ends on the earlier one, and with equal counts the
    // output keeps centre order, so the palette follows the pixel order.
    const Px dark{0, 0, 0, 255};
    const Px light{200, 0, 0, 255};
    struct Case {
        Px first, second;
        std::vector<Rgb> expected;
    };
    const Case cases[] = {
        {dark, light, {{0, 0, 0}, {200, 0, 0}}},
        {light, dark, {{200, 0, 0}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        const RgbaImage image = make_image(2, 1, [&](std::uint32_t x, std::uint32_t) { return x ? c.second : c.first; });
        EXPECT_EQ(palette_colors(image, 2), c.expected);
    }
}

TEST(PaletteExtract, SampleEquallyNearTwoCentresJoinsTheEarlierOne) {
    // Reds 100, 50, 150, 0: the mean (75) and the last farthest sample (0) seed the
    // centres; after one step they sit at 100 and 0, and 50 lies exactly between.
    // Joining the first centre keeps 100 with three members; joining the second
    // would have split the samples 125 / 25.
    const std::uint8_t reds[] = {100, 50, 150, 0};
    const RgbaImage image = make_image(4, 1, [&](std::uint32_t x, std::uint32_t) -> Px { return {reds[x], 0, 0, 255}; });
    EXPECT_EQ(extract_palette(image, 2), (std::vector<PaletteEntry>{{{100, 0, 0}, 0.75f}, {{0, 0, 0}, 0.25f}}));
}

// Once every distinct colour is a centre all nearest distances are 0 and seeding stops; centres
// left without members, such as the mean's, are dropped, so k 10 yields 3.
TEST(PaletteExtract, NeverMoreThanKAndFewerWhenColoursRunOut) {
    const RgbaImage three = make_image(30, 1, [](std::uint32_t x, std::uint32_t) -> Px {
        return x < 10 ? Px{255, 0, 0, 255} : x < 20 ? Px{0, 255, 0, 255} : Px{0, 0, 255, 255};
    });
    EXPECT_EQ(extract_palette(three, 10).size(), 3u);
    EXPECT_EQ(extract_palette(three, 2).size(), 2u);
    EXPECT_EQ(extract_palette(three, 1).size(), 1u);
}

// Random bytes include random alpha, so some pixels are dropped, and 300 x 200 is thumbnailed. The
// result must repeat exactly, also on another thread, with shares non-increasing and summing to 1
// within 1e-5.
TEST(PaletteExtract, DeterministicAcrossCallsAndThreads) {
    std::mt19937 rng(7);
    RgbaImage noisy(300, 200);
    for (auto& byte : noisy.pixels) byte = std::uint8_t(rng());
    const auto first = extract_palette(noisy, 10);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(extract_palette(noisy, 10), first);
    std::vector<PaletteEntry> on_thread;
    std::thread([&] { on_thread = extract_palette(noisy, 10); }).join();
    EXPECT_EQ(on_thread, first);
    float total = 0.0f;
    for (std::size_t i = 0; i < first.size(); ++i) {
        total += first[i].share;
        if (i > 0) {
            EXPECT_GE(first[i - 1].share, first[i].share);
        }
    }
    EXPECT_NEAR(total, 1.0f, 1e-5f);
}

// The extraction written as plainly as it is described: one sample and one centre
// at a time, sums in sample order. The fast one must match it bit for bit.
std::vector<PaletteEntry> reference_palette(const RgbaImage& image, std::size_t k) {
    // A k of 0 or an image with no pixels returns empty before thumbnailing.
    if (k == 0 || image.empty()) return {};
    // Only when the longer side exceeds 160; a 160 x 160 image is sampled whole.
    const RgbaImage used = std::max(image.width, image.height) > 160 ? thumbnail(image, 160, 160) : image;
    struct Sample {
        float r, g, b;
    };
    std::vector<Sample> samples;
    for (std::size_t i = 0; i < used.pixels.size(); i += 4) {
        const std::uint8_t* p = &used.pixels[i];
        // Strictly above 16: alpha 16 counts as transparent.
        if (p[3] > 16) samples.push_back({float(p[0]), float(p[1]), float(p[2])});
    }
    if (samples.empty()) return {};
    const auto distance = [](Sample a, Sample c) {
        const float dr = a.r - c.r, dg = a.g - c.g, db = a.b - c.b;
        // The sum runs red, green, then blue; float addition is not associative, so this order is
        // part of what the fast code must reproduce.
        return (dr * dr + dg * dg) + db * db;
    };
    const float n = float(samples.size());
    Sample mean{0, 0, 0};
    for (const Sample& s : samples) {
        // Each sample is divided by n before adding, rather than summing and dividing once; the
        // rounding differs, and the fast code must match it.
        mean.r += s.r / n;
        mean.g += s.g / n;
        mean.b += s.b / n;
    }
    // The mean is always the first centre; nearest holds each sample's squared distance to its
    // closest centre so far.
    std::vector<Sample> centres{mean};
    std::vector<float> nearest;
    for (const Sample& s : samples) nearest.push_back(distance(s, mean));
    while (centres.size() < k) {
        std::size_t farthest = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // Using >= keeps the last of equally far samples, which is why the later of two
            // equidistant pixels seeds the next centre.
            if (nearest[i] >= nearest[farthest]) farthest = i;
        }
        // A largest squared distance below 1 means every sample already sits within one unit of a
        // centre, so seeding stops and fewer than k centres may result.
        if (nearest[farthest] < 1.0f) break;
        centres.push_back(samples[farthest]);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // Comparing only with the new centre is enough to keep nearest the minimum over all
            // centres.
            nearest[i] = std::min(nearest[i], distance(samples[i], centres.back()));
        }
    }
    std::vector<std::uint32_t> counts;
    // At most 20 refinement rounds; counts survive the loop because the output needs the last
    // round's membership.
    for (int iteration = 0; iteration < 20; ++iteration) {
        counts.assign(centres.size(), 0);
        std::vector<Sample> sums(centres.size(), Sample{0, 0, 0});
        for (const Sample& s : samples) {
            std::size_t best = 0;
            for (std::size_t c = 1; c < centres.size(); ++c) {
                // Strict < sends a sample equally near two centres to the earlier one.
                if (distance(s, centres[c]) < distance(s, centres[best])) best = c;
            }
            ++counts[best];
            sums[best].r += s.r;
            sums[best].g += s.g;
            sums[best].b += s.b;
        }
        float moved = 0;
        for (std::size_t c = 0; c < centres.size(); ++c) {
            // A centre with no members keeps its place this round and is left out of the output.
            if (counts[c] == 0) continue;
            const float count = float(counts[c]);
            const Sample mean_of_members{sums[c].r / count, sums[c].g / count, sums[c].b / count};
            // moved is the largest squared shift of any centre; below 0.25, a shift under half a
            // unit, refinement stops.
            moved = std::max(moved, distance(mean_of_members, centres[c]));
            centres[c] = mean_of_members;
        }
        if (moved < 0.25f) break;
    }
    std::vector<PaletteCluster> clusters;
    for (std::size_t c = 0; c < centres.size(); ++c) {
        if (counts[c] == 0) continue;
        clusters.push_back(
            {{float_to_byte(centres[c].r), float_to_byte(centres[c].g), float_to_byte(centres[c].b)}, counts[c]});
    }
    // stable_sort keeps centre order among equal counts, which fixes the order of tied colours.
    std::stable_sort(clusters.begin(), clusters.end(),
                     [](const PaletteCluster& a, const PaletteCluster& b) { return a.count > b.count; });
    std::vector<PaletteEntry> palette;
    // Shares divide by the number of samples, so pixels dropped for low alpha do not count.
    for (const PaletteCluster& cluster : clusters) palette.push_back({cluster.color, float(cluster.count) / n});
    return palette;
}

// Every image is run for a range of k, including k above the number of distinct colours, and each
// run must equal the reference exactly.
TEST(PaletteExtract, SameAsThePlainAlgorithmOnEveryPathBitForBit) {
    std::mt19937 rng(2024);
    const auto noise = [&](std::uint32_t w, std::uint32_t h, bool random_alpha) {
        RgbaImage image(w, h);
        for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = std::uint8_t(rng());
        if (!random_alpha) {
            for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
        }
        return image;
    };
    // Light over a gradient with grain and a few shapes, like a photograph.
    const auto photo = [&](std::uint32_t w, std::uint32_t h) {
        return make_image(w, h, [&, w, h](std::uint32_t x, std::uint32_t y) {
            const int grain = int(rng() % 13) - 6;
            // A disc left of centre shifts red up and blue down, giving the gradient a distinct
            // region.
            const bool disc = (x - w / 3.0) * (x - w / 3.0) + (y - h / 2.0) * (y - h / 2.0) < w * h / 12.0;
            return Px{std::uint8_t(std::clamp(int(200 * x / w) + 30 + grain + (disc ? 40 : 0), 0, 255)),
                      std::uint8_t(std::clamp(int(160 * y / h) + 40 + grain, 0, 255)),
                      std::uint8_t(std::clamp(int(120 * (w - x) / w) + 60 + grain - (disc ? 50 : 0), 0, 255)), 255};
        });
    };
    struct Case {
        const char* name;
        RgbaImage image;
    };
    const Case cases[] = {
        {"one pixel", solid_image(1, 1, {9, 99, 199, 255})},
        {"three by two noise", noise(3, 2, false)},
        {"alpha about the cutoff", make_image(7, 5, [](std::uint32_t x, std::uint32_t y) {
             return Px{std::uint8_t(x * 40), std::uint8_t(y * 60), 90, std::uint8_t(12 + x + y)};
         })},
        {"greys equally far from two centres", make_image(30, 3, [](std::uint32_t x, std::uint32_t) {
             // Greys repeat 0, 10, 20 along the row, so many samples lie at equal distances from
             // the centres.
             const std::uint8_t v = std::uint8_t(x % 3 * 10);
             return Px{v, v, v, 255};
         })},
        {"two flat colours", make_image(90, 20, [](std::uint32_t x, std::uint32_t) { return x < 25 ? kRed : kBlue; })},
        {"noise with translucency", noise(300, 200, true)},
        {"opaque noise, exactly 160", noise(160, 160, false)},
        {"squeezed, 161 by 40", photo(161, 40)},
        {"photograph-like", photo(640, 480)},
        {"photograph-like, odd size", photo(333, 517)},
    };
    for (const Case& c : cases) {
        for (std::size_t k : {1u, 2u, 3u, 6u, 10u, 17u, 24u}) {
            SCOPED_TRACE(std::string(c.name) + ", k = " + std::to_string(k));
            const std::vector<PaletteEntry> expected = reference_palette(c.image, k);
            EXPECT_EQ(extract_palette(c.image, k), expected);
            EXPECT_EQ(extract_palette(c.image, k, 3, PaletteLanes::Widest), expected);
            EXPECT_EQ(extract_palette(c.image, k, 1, PaletteLanes::Four), expected);
        }
    }
}

// Equal counts keep their input order: the two 9s stay 2 then 4, and the two 5s stay 1 then 3.
TEST(PaletteClusters, SortIsStableByCountLargestFirst) {
    std::vector<PaletteCluster> clusters{{{1, 0, 0}, 5}, {{2, 0, 0}, 9}, {{3, 0, 0}, 5}, {{4, 0, 0}, 9}};
    sort_clusters_by_count(clusters);
    const std::vector<PaletteCluster> expected{{{2, 0, 0}, 9}, {{4, 0, 0}, 9}, {{1, 0, 0}, 5}, {{3, 0, 0}, 5}};
    EXPECT_EQ(clusters, expected);
}

}  // namespace
}  // namespace plume
