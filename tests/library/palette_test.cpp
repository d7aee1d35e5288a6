#include "filters/palette.h"

#include <gtest/gtest.h>

#include <thread>

#include "board/board_folder.h"
#include "library_fixture.h"

namespace plume {
namespace {

using testing::flat_image;
using testing::make_image;
using Px = std::array<std::uint8_t, 4>;

constexpr Px kRed{220, 20, 30, 255};
constexpr Px kBlue{10, 40, 200, 255};

TEST(PaletteExtract, FlatImageGivesOneColourWithWholeShare) {
    const auto palette = extract_palette(flat_image(100, 40, {12, 200, 34, 255}), 6);
    ASSERT_EQ(palette.size(), 1u);
    EXPECT_EQ(palette[0].color, (Rgb{12, 200, 34}));
    EXPECT_EQ(palette[0].share, 1.0f);
}

TEST(PaletteExtract, TwoColoursMoreFrequentFirst) {
    // 30 of 100 columns red, the rest blue.
    const RgbaImage image = make_image(100, 10, [](std::uint32_t x, std::uint32_t) { return x < 30 ? kRed : kBlue; });
    const auto palette = extract_palette(image, 6);
    ASSERT_EQ(palette.size(), 2u);
    EXPECT_EQ(palette[0], (PaletteEntry{{10, 40, 200}, 0.7f}));
    EXPECT_EQ(palette[1], (PaletteEntry{{220, 20, 30}, 0.3f}));
    EXPECT_EQ(palette_colors(image, 6), (std::vector<Rgb>{{10, 40, 200}, {220, 20, 30}}));
}

TEST(PaletteExtract, NothingToSampleOrNoColourAsked) {
    struct Case {
        const char* name;
        RgbaImage image;
        std::size_t k;
    };
    const Case cases[] = {
        {"fully transparent", flat_image(20, 20, {255, 0, 0, 0}), 6},
        {"alpha exactly 16", flat_image(20, 20, {255, 0, 0, 16}), 6},
        {"k is 0", flat_image(20, 20, kRed), 0},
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
    for (std::uint32_t w : {100u, 160u}) {
        const auto palette = extract_palette(stripes(w, 40), 6);
        ASSERT_EQ(palette.size(), 2u) << w;
        EXPECT_EQ(palette[0].share, 0.5f) << w;
        EXPECT_EQ(palette[1].share, 0.5f) << w;
    }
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

TEST(PaletteExtract, NeverMoreThanKAndFewerWhenColoursRunOut) {
    const RgbaImage three = make_image(30, 1, [](std::uint32_t x, std::uint32_t) -> Px {
        return x < 10 ? Px{255, 0, 0, 255} : x < 20 ? Px{0, 255, 0, 255} : Px{0, 0, 255, 255};
    });
    EXPECT_EQ(extract_palette(three, 10).size(), 3u);
    EXPECT_EQ(extract_palette(three, 2).size(), 2u);
    EXPECT_EQ(extract_palette(three, 1).size(), 1u);
}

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

TEST(PaletteClusters, SortIsStableByCountLargestFirst) {
    std::vector<PaletteCluster> clusters{{{1, 0, 0}, 5}, {{2, 0, 0}, 9}, {{3, 0, 0}, 5}, {{4, 0, 0}, 9}};
    sort_clusters_by_count(clusters);
    const std::vector<PaletteCluster> expected{{{2, 0, 0}, 9}, {{4, 0, 0}, 9}, {{1, 0, 0}, 5}, {{3, 0, 0}, 5}};
    EXPECT_EQ(clusters, expected);
}

TEST(PaletteRequests, SelectedImagesInBoardOrder) {
    std::vector<Item> items(5);
    for (std::uint64_t i = 0; i < items.size(); ++i) {
        items[i].id = 10 + i;
        items[i].file = "f" + std::to_string(i) + ".png";
    }
    items[1].kind = kind::Note{"text", 0};
    items[1].file.clear();
    items[2].locked = true;
    items[3].pinned = PinnedRect{1, 2, 3, 4};
    items[3].crop = {0.25f, 0.0f, 0.75f, 1.0f};
    const std::filesystem::path folder = "/boards/b";
    const std::vector<PaletteRequest> expected{
        {image_path(folder, "f0.png"), {}, 10},
        {image_path(folder, "f2.png"), {}, 12},
        {image_path(folder, "f3.png"), {0.25f, 0.0f, 0.75f, 1.0f}, 13},
    };
    // Selection order does not matter; the note and the unselected image are left out.
    EXPECT_EQ(collect_palette_requests(items, std::set<std::uint64_t>{13, 11, 12, 10}, folder), expected);
    EXPECT_EQ(collect_palette_requests(items, std::unordered_set<std::uint64_t>{13, 11, 12, 10}, folder), expected);
    EXPECT_TRUE(collect_palette_requests(items, std::set<std::uint64_t>{11, 99}, folder).empty());
}

TEST(PaletteJob, CropRegionTruncatesAndKeepsAtLeastOnePixel) {
    struct Case {
        const char* name;
        CropRect crop;
        std::uint32_t w, h;
        PixelRegion expected;
    };
    const Case cases[] = {
        {"whole", {0, 0, 1, 1}, 101, 50, {0, 0, 101, 50}},
        {"half of 101 truncates", {0.5f, 0.5f, 1, 1}, 101, 101, {50, 50, 50, 50}},
        {"narrower than a pixel", {0.3f, 0.3f, 0.301f, 0.3001f}, 100, 100, {30, 30, 1, 1}},
        {"negative start", {-0.5f, 0, 0.5f, 1}, 100, 10, {0, 0, 100, 10}},
        {"inverted is empty, then one", {0.8f, 0, 0.2f, 1}, 100, 10, {80, 0, 1, 10}},
    };
    for (const Case& c : cases) EXPECT_EQ(palette_crop_region(c.crop, c.w, c.h), c.expected) << c.name;
}

struct PaletteJobRun : ::testing::Test {
    testing::TempFolder folder;
    Receiver<PaletteReply> replies;

    PaletteReply run(const std::filesystem::path& path, CropRect crop, std::size_t k, ReplyTag tag) {
        run_palette_job({path, crop, k, tag, replies.sender()});
        std::optional<PaletteReply> reply = replies.try_receive();
        EXPECT_TRUE(reply.has_value());
        EXPECT_FALSE(replies.try_receive().has_value()) << "exactly one reply";
        return reply ? std::move(*reply) : PaletteReply{tag, Error{"no reply"}};
    }
};

TEST_F(PaletteJobRun, CropOfA101PixelImageTruncates) {
    // Columns 0-49 red, 50-99 green, 100 blue. The right half, 50.5 pixels from 50.5,
    // truncates to columns 50-99: only green. Rounding would have let blue in.
    const RgbaImage image = make_image(101, 3, [](std::uint32_t x, std::uint32_t) -> Px {
        return x < 50 ? Px{255, 0, 0, 255} : x < 100 ? Px{0, 255, 0, 255} : Px{0, 0, 255, 255};
    });
    testing::write_image(folder / "i.png", image);
    const ReplyTag tag{4, 17};
    PaletteReply reply = run(folder / "i.png", {0.5f, 0.0f, 1.0f, 1.0f}, 6, tag);
    EXPECT_EQ(reply.first, tag);
    ASSERT_TRUE(reply.second.ok()) << reply.second.error();
    EXPECT_EQ(*reply.second, (std::vector<Rgb>{{0, 255, 0}}));
}

TEST_F(PaletteJobRun, TransparentImageRepliesWithNoColours) {
    testing::write_image(folder / "t.png", flat_image(8, 8, {9, 9, 9, 0}));
    PaletteReply reply = run(folder / "t.png", {}, 10, {1, 2});
    ASSERT_TRUE(reply.second.ok());
    EXPECT_TRUE(reply.second->empty());
}

TEST_F(PaletteJobRun, UnreadableFileRepliesWithTheError) {
    testing::write_text(folder / "broken.png", "not an image");
    for (const char* name : {"missing.png", "broken.png"}) {
        const ReplyTag tag{9, 3};
        PaletteReply reply = run(folder / name, {}, 6, tag);
        EXPECT_EQ(reply.first, tag) << name;
        ASSERT_FALSE(reply.second.ok()) << name;
        EXPECT_FALSE(reply.second.error().empty()) << name;
    }
}

TEST(PaletteJobReceiver, GoneReceiverDropsTheReply) {
    std::optional<Receiver<PaletteReply>> replies(std::in_place);
    Sender<PaletteReply> sender = replies->sender();
    replies.reset();
    run_palette_job({"/no/such/file.png", {}, 6, {1, 1}, sender});  // must simply return
}

}  // namespace
}  // namespace plume
