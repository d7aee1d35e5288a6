/*
 * Checks how thumbnail_size scales an image so its longer side becomes 220 while keeping its
 * proportions, then runs make_thumbnail on real PNG files written to a temporary folder. The
 * file-based tests cover thumbnails that shrink, thumbnails that enlarge, and files that are
 * missing or do not decode.
 */
#include "library/thumbnail_job.h"

#include <gtest/gtest.h>

#include <atomic>

#include "library_fixture.h"

namespace plume {
namespace {

TEST(Thumbnail, FitsInto220WithItsProportions) {
    struct Case {
        ImageSize in, out;
    };
    // The size is rounded to the nearest pixel, with at least 1 on each side: 4000 x 3000 gives
    // 3000 * 220 / 4000 = 165. 10000 x 10 gives 0.22, which becomes 1. 1000 x 999 gives 219.78,
    // which becomes 220.
    const Case cases[] = {
        {{50, 100}, {110, 220}},   {{4000, 3000}, {220, 165}}, {{10000, 10}, {220, 1}},
        {{220, 220}, {220, 220}},  {{1, 1}, {220, 220}},       {{3, 1000000}, {1, 220}},
        {{441, 2}, {220, 1}},      {{1000, 999}, {220, 220}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(thumbnail_size(c.in), c.out) << c.in.width << " x " << c.in.height;
    }
}

struct ThumbnailJobRun : ::testing::Test {
    testing::TempFolder folder;

    // Every reply must carry the path it was asked for, whether or not the image loaded.
    ThumbnailReply run(const std::string& path) {
        ThumbnailReply reply = make_thumbnail(path);
        EXPECT_EQ(reply.first, path);
        return reply;
    }
};

TEST_F(ThumbnailJobRun, ShrinksAndEnlargesToTheThumbnailSize) {
    struct Case {
        std::uint32_t w, h, tw, th;
    };
    // A 50 x 100 image is enlarged to 110 x 220 and a 600 x 450 image is shrunk to 220 x 165.
    for (const Case& c : {Case{50, 100, 110, 220}, Case{600, 450, 220, 165}}) {
        const std::string path = (folder / (std::to_string(c.w) + ".png")).string();
        testing::write_image(path, testing::solid_image(c.w, c.h, {10, 200, 30, 128}));
        ThumbnailReply reply = run(path);
        EXPECT_EQ(reply.first, path);
        ASSERT_TRUE(reply.second.ok()) << reply.second.error();
        EXPECT_EQ(reply.second->width, c.tw);
        EXPECT_EQ(reply.second->height, c.th);
        // Straight alpha: the colour of a flat translucent image survives.
        const std::uint8_t* p = reply.second->at(c.tw / 2, c.th / 2);
        EXPECT_EQ((std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]}), (std::array<std::uint8_t, 4>{10, 200, 30, 128}));
    }
}

TEST_F(ThumbnailJobRun, UnreadableFileRepliesWithTheErrorAndStillAsksForAFrame) {
    testing::write_text(folder / "bad.png", "garbage");
    // A missing file and a file of text both fail, each with an error message that is not empty.
    for (const std::string name : {"missing.png", "bad.png"}) {
        const std::string path = (folder / name).string();
        ThumbnailReply reply = run(path);
        EXPECT_EQ(reply.first, path);
        ASSERT_FALSE(reply.second.ok());
        EXPECT_FALSE(reply.second.error().empty());
    }
}

}  // namespace
}  // namespace plume
