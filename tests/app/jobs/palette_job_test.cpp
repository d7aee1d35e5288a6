/*
 * Tests how palette work is gathered and run. collect_palette_requests turns the selected image
 * items into requests in board order, carrying each item's crop and id, and carries a file-name
 * failure through to the reply. palette_crop_region maps a fractional crop onto whole pixels,
 * truncating and keeping at least one pixel. PaletteJobRun writes real image files into a
 * temporary folder and checks that make_palette_reply echoes its ReplyTag and holds either the
 * colours or the error.
 */
#include "app/jobs/palette_job.h"

#include <gtest/gtest.h>

#include "board/board_folder.h"
#include "library/library_fixture.h"
#include "support/temp_folder.h"

namespace plume {
namespace {

using testing::solid_image;
using testing::make_image;
using Px = std::array<std::uint8_t, 4>;

TEST(PaletteRequests, SelectedImagesInBoardOrder) {
    std::vector<Item> items(5);
    for (std::uint64_t i = 0; i < items.size(); ++i) {
        items[i].id = 10 + i;
        items[i].file = "f" + std::to_string(i) + ".png";
    }
    // The note has no file, so it is left out even though it is selected.
    items[1].kind = kind::Note{"text", 0};
    items[1].file.clear();
    // A locked image is still asked for: f2 appears among the expected requests.
    items[2].locked = true;
    items[3].pinned = PinnedRect{1, 2, 3, 4};
    // Only this item carries a crop into its request; the others get the default crop.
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
    // The selection holds only the note and an id not on the board, so there is nothing to ask
    // for.
    EXPECT_TRUE(collect_palette_requests(items, std::set<std::uint64_t>{11, 99}, folder).empty());

    // A name that leads out of images/ carries its failure, and the job replies with it.
    items[4].file = "../../secret.png";
    const std::vector<PaletteRequest> refused = collect_palette_requests(items, std::set<std::uint64_t>{14}, folder);
    ASSERT_EQ(refused.size(), 1u);
    ASSERT_FALSE(refused[0].image_path);
    EXPECT_EQ(refused[0].image_path.error(), "not an image file name: ../../secret.png");
    // A request that already holds an error is not read; the reply keeps both its tag and the
    // error text.
    const PaletteReply reply = make_palette_reply({refused[0].image_path, {}, 6, ReplyTag{1, 14}});
    EXPECT_EQ(reply.first, (ReplyTag{1, 14}));
    ASSERT_FALSE(reply.second);
    EXPECT_EQ(reply.second.error(), "not an image file name: ../../secret.png");
}
TEST(PaletteJob, CropRegionTruncatesAndKeepsAtLeastOnePixel) {
    struct Case {
        const char* name;
        CropRect crop;
        std::uint32_t w, h;
        PixelRegion expected;
    };
    // The width is the truncated span, per these cases: 0.5 of 101 is 50.5, giving 50. A span of
    // 0.001 of 100 is 0.1, or an inverted span is negative; either gives zero, raised to 1. A
    // negative start is clamped to 0.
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

    PaletteReply run(const std::filesystem::path& path, CropRect crop, std::size_t k, ReplyTag tag) {
        // Every run checks here that the tag comes back unchanged, whatever the outcome.
        PaletteReply reply = make_palette_reply({path, crop, k, tag});
        EXPECT_EQ(reply.first, tag);
        return reply;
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
    // The crop leaves green alone, so at most 6 colours yields exactly one.
    EXPECT_EQ(*reply.second, (std::vector<Rgb>{{0, 255, 0}}));
}
TEST_F(PaletteJobRun, TransparentImageRepliesWithNoColours) {
    // Every pixel has alpha 0, so no colour is counted and the reply is empty but not an error.
    testing::write_image(folder / "t.png", solid_image(8, 8, {9, 9, 9, 0}));
    PaletteReply reply = run(folder / "t.png", {}, 10, {1, 2});
    ASSERT_TRUE(reply.second.ok());
    EXPECT_TRUE(reply.second->empty());
}
TEST_F(PaletteJobRun, UnreadableFileRepliesWithTheError) {
    testing::write_text(folder / "broken.png", "not an image");
    // A file that is missing and one holding text both fail with some error text, and the tag is
    // still echoed.
    for (const char* name : {"missing.png", "broken.png"}) {
        const ReplyTag tag{9, 3};
        PaletteReply reply = run(folder / name, {}, 6, tag);
        EXPECT_EQ(reply.first, tag) << name;
        ASSERT_FALSE(reply.second.ok()) << name;
        EXPECT_FALSE(reply.second.error().empty()) << name;
    }
}
}  // namespace
}  // namespace plume
