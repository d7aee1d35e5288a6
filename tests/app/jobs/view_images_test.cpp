// Building image views: keys, the 4096 and 1024 caps, premultiplication, decoding by
// content, and the decode slots that bound how many run at once.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "app/jobs/view_images.h"
#include "board/records.h"
#include "library/library_fixture.h"
#include "base/files.h"
#include "image/codec.h"
#include "image/ops.h"
#include "support/bounded_call.h"
#include "support/image_encoders.h"
#include "support/temp_folder.h"
#include "support/wait.h"

namespace plume {
namespace {

using testing::TempFolder;

// Plain is the bare file name, Gray adds "#gray", and every other mode adds "#" and its name.
TEST(ViewKey, NamesEachViewOfAFile) {
    struct Case {
        ViewMode mode;
        const char* key;
    };
    const Case cases[] = {
        {ViewMode::Plain, "0123456789abcdef.png"},         {ViewMode::Gray, "0123456789abcdef.png#gray"},
        {ViewMode::None, "0123456789abcdef.png#None"},     {ViewMode::Values3, "0123456789abcdef.png#Values3"},
        {ViewMode::Values5, "0123456789abcdef.png#Values5"}, {ViewMode::Saturation, "0123456789abcdef.png#Saturation"},
        {ViewMode::Detail, "0123456789abcdef.png#Detail"}, {ViewMode::Squint, "0123456789abcdef.png#Squint"},
    };
    for (const Case& c : cases) EXPECT_EQ(view_texture_key(c.mode, "0123456789abcdef.png"), c.key);
}

// The analysis decides the mode whenever it is not None; grayscale counts only when it is None.
TEST(ViewKey, AnItemsModeLetsTheAnalysisWinOverGrayscale) {
    Item item;
    item.file = "f.png";
    item.analysis = Analysis::Detail;
    item.grayscale = true;
    EXPECT_EQ(view_texture_key(view_mode_of(item), item.file), "f.png#Detail");
    item.analysis = Analysis::None;
    EXPECT_EQ(view_texture_key(view_mode_of(item), item.file), "f.png#gray");
    item.grayscale = false;
    EXPECT_EQ(view_texture_key(view_mode_of(item), item.file), "f.png");
}

// Only a side over the limit is scaled. For 10 x 5000 at 4096 the other side becomes 10 * 4096 /
// 5000 = 8.19, giving 8; for 3 x 2048 at 1024 it becomes 1.5, giving 2.
TEST(FitWithin, KeepsProportionsRoundingHalfAwayFromZero) {
    struct Case {
        std::uint32_t w, h, limit, out_w, out_h;
    };
    const Case cases[] = {
        {8000, 2000, 4096, 4096, 1024}, {4097, 1, 4096, 4096, 1},   {4096, 3000, 4096, 4096, 3000},
        {3000, 4096, 4096, 3000, 4096}, {4096, 1024, 1024, 1024, 256}, {1025, 10, 1024, 1024, 10},
        {1024, 1024, 1024, 1024, 1024}, {10, 5000, 4096, 8, 4096},   {100000, 1, 4096, 4096, 1},
        {3, 2048, 1024, 2, 1024},  // 1.5 rounds up
        {5, 4096, 1024, 1, 1024},  // 1.25 rounds down
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fit_within(c.w, c.h, c.limit), (PixelSize{c.out_w, c.out_h})) << c.w << "x" << c.h;
    }
}

// Each colour becomes colour * alpha / 255 rounded to nearest. 200 * 128 / 255 = 100.4 gives 100.
// 128 * 1 / 255 = 0.502 gives 1. 128 * 254 / 255 = 127.498 gives 127.
TEST(Premultiply, ScalesColourByAlphaRoundedToNearest) {
    struct Case {
        std::array<std::uint8_t, 4> in, out;
    };
    const Case cases[] = {
        {{200, 100, 50, 128}, {100, 50, 25, 128}},
        {{255, 255, 255, 0}, {0, 0, 0, 0}},
        {{17, 34, 51, 255}, {17, 34, 51, 255}},
        {{255, 1, 128, 1}, {1, 0, 1, 1}},
        {{3, 254, 128, 254}, {3, 253, 127, 254}},
    };
    for (const Case& c : cases) {
        RgbaImage image = testing::solid_image(1, 1, c.in);
        premultiply_alpha(image);
        EXPECT_EQ(std::vector<std::uint8_t>(image.pixels.begin(), image.pixels.end()),
                  std::vector<std::uint8_t>(c.out.begin(), c.out.end()));
    }
}

class BuildView : public ::testing::Test {
protected:
    // Writes under images/ in the temporary folder and returns the full path that build_view_image
    // is given.
    std::filesystem::path png(const std::string& name, const RgbaImage& image) {
        testing::write_image(dir_ / "images" / name, image);
        return dir_.path() / "images" / name;
    }
    TempFolder dir_;
};

TEST_F(BuildView, CapsTheTextureAt4096AndThePickerCopyAt1024) {
    struct Case {
        std::uint32_t w, h;
        ViewMode mode;
        PixelSize view;
        std::optional<PixelSize> picker;
    };
    // The view is capped at 4096 and the picker copy at 1024, and only Plain gets a picker. For
    // 1025 x 10 the view stays 1025 x 10 while the picker is cut to 1024 x 10; Gray and Squint
    // have none.
    const Case cases[] = {
        {8000, 2000, ViewMode::Plain, {4096, 1024}, PixelSize{1024, 256}},
        {4097, 1, ViewMode::Plain, {4096, 1}, PixelSize{1024, 1}},
        {4096, 3000, ViewMode::Gray, {4096, 3000}, std::nullopt},
        {1024, 1024, ViewMode::Plain, {1024, 1024}, PixelSize{1024, 1024}},
        {1025, 10, ViewMode::Plain, {1025, 10}, PixelSize{1024, 10}},
        {1025, 10, ViewMode::Squint, {1025, 10}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto path = png("big.png", testing::solid_image(c.w, c.h, {90, 120, 200, 255}));
        ViewImageResult result = build_view_image(path, c.mode);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ((PixelSize{result->view.width, result->view.height}), c.view) << c.w << "x" << c.h;
        ASSERT_EQ(result->picker.has_value(), c.picker.has_value());
        if (c.picker) {
            EXPECT_EQ((PixelSize{result->picker->width, result->picker->height}), *c.picker);
            EXPECT_EQ(result->picker->pixels[0], 90);  // box averages of one colour stay that colour
        }
    }
}

TEST_F(BuildView, TheViewIsPremultipliedWhileThePickerCopyIsNot) {
    const auto path = png("half.png", testing::solid_image(4, 4, {200, 100, 50, 128}));
    ViewImageResult result = build_view_image(path, ViewMode::Plain);
    ASSERT_TRUE(result) << result.error();
    // 200 * 128 / 255 rounds to 100, as in Premultiply; the picker keeps the source bytes
    // unchanged.
    EXPECT_EQ(std::vector<std::uint8_t>(result->view.pixels.begin(), result->view.pixels.begin() + 4),
              (std::vector<std::uint8_t>{100, 50, 25, 128}));
    EXPECT_EQ(std::vector<std::uint8_t>(result->picker->pixels.begin(), result->picker->pixels.begin() + 4),
              (std::vector<std::uint8_t>{200, 100, 50, 128}));
}

TEST_F(BuildView, TheFormatComesFromTheBytesNotTheName) {
    // The name says jpg but the bytes are PNG; the decode still gives width 3 and blue 3 in the
    // first pixel.
    const auto path = png("0000000000000000.jpg", testing::solid_image(3, 2, {1, 2, 3, 255}));
    ViewImageResult result = build_view_image(path, ViewMode::Plain);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->view.width, 3u);
    EXPECT_EQ(result->view.pixels[2], 3);
}

TEST_F(BuildView, FailuresCarryTheirText) {
    ViewImageResult missing = build_view_image(dir_ / "images/absent.png", ViewMode::Plain);
    ASSERT_FALSE(missing);
    // A missing file reports the system's text for the open failure.
    EXPECT_EQ(missing.error(), "No such file or directory");

    testing::write_text(dir_ / "images/text.png", "hello");
    ViewImageResult junk = build_view_image(dir_ / "images/text.png", ViewMode::Plain);
    ASSERT_FALSE(junk);
    EXPECT_FALSE(junk.error().empty());
}

TEST_F(BuildView, FilesThatAreNoRegularFilesOrTooLargeAreNeverRead) {
    std::filesystem::create_directories(dir_ / "images");
    // A fifo would block a read and /dev/zero never ends, so each build runs under run_bounded. A
    // hang then fails the test instead of stopping it.
    ASSERT_EQ(::mkfifo((dir_ / "images/fifo.png").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir_ / "images/zero.png");
    testing::write_text(dir_ / "images/huge.png", "");
    // One byte over kWholeFileLimitBytes, which the expected message shows as the size it names.
    std::filesystem::resize_file(dir_ / "images/huge.png", kWholeFileLimitBytes + 1);
    const std::pair<const char*, std::string> cases[] = {
        {"fifo.png", "not a regular file"},
        {"zero.png", "not a regular file"},
        {"huge.png", "file too large (1073741825 bytes)"},
    };
    for (const auto& [name, expected] : cases) {
        const std::filesystem::path path = dir_ / "images" / name;
        const std::optional<std::string> got = testing::run_bounded([&] {
            ViewImageResult result = build_view_image(path, ViewMode::Plain);
            return result ? std::string("decoded") : result.error();
        });
        ASSERT_TRUE(got) << name << ": the view job did not finish";
        EXPECT_EQ(*got, expected) << name;
    }
}

TEST(DecodeSlots, NeverLetMoreHoldersInThanSlots) {
    // Twelve threads compete for two slots; Held keeps a slot for as long as it lives.
    DecodeSlots slots(2);
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 12; ++i) {
        threads.emplace_back([&] {
            DecodeSlots::Held held(slots);
            const int now = ++inside;
            int seen = most.load();
            // A compare-and-swap loop raising most to now. A failed exchange reloads seen, and the
            // loop ends once most is at least now.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            // Holding for a while lets threads overlap, so the maximum reaches the slot count
            // instead of staying at 1.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            --inside;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_LE(most.load(), 2);
    EXPECT_GE(most.load(), 1);
}

TEST(DecodeSlots, ConcurrentDecodesStayWithinTheMemoryBudget) {
    constexpr std::uint64_t kBudget = 100;
    constexpr std::uint64_t kAlone = 250;  // more than the whole budget: runs, but alone
    // There are eight slots, so the 100-byte budget, not the slot count, is what limits the
    // 40-byte holders.
    DecodeSlots slots(8, kBudget);
    std::atomic<std::uint64_t> inside{0};
    std::atomic<std::uint64_t> most{0};
    std::atomic<int> crowded{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        const std::uint64_t bytes = i == 5 ? kAlone : 40;
        threads.emplace_back([&, bytes] {
            DecodeSlots::Held held(slots);
            held.reserve_memory(bytes);
            const std::uint64_t now = inside += bytes;
            // Over budget counts as crowding, except when the total is the lone 250, which is
            // allowed to run alone.
            if (now > kBudget && now != kAlone) ++crowded;
            std::uint64_t seen = most.load();
            // Only totals within the budget are recorded, so the lone 250 does not raise most.
            while (now > seen && now <= kBudget && !most.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            inside -= bytes;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(crowded.load(), 0);
    EXPECT_LE(most.load(), 80u);  // two of 40 fit in 100, three never do
    EXPECT_GE(most.load(), 40u);
}

TEST(DecodeSlots, TheEstimateCountsTheFileTheImageAndItsReducedCopies) {
    // RGBA takes four bytes per pixel.
    const auto rgba = [](std::uint64_t w, std::uint64_t h) { return w * h * 4; };
    // Beside the copies: the view's levels below it and touched memory for its texture.
    const auto texture = [&](std::uint64_t w, std::uint64_t h) {
        const std::uint64_t chain = mipmap_chain_bytes(std::uint32_t(w), std::uint32_t(h));
        // The chain less its base is the levels below the view; the whole chain plus
        // kTouchedMargin is the texture's touched memory.
        return (chain - rgba(w, h)) + chain + kTouchedMargin;
    };
    EXPECT_EQ(view_memory_estimate(8000, 2000, 10),
              10 + rgba(8000, 2000) + 2 * rgba(4096, 1024) + rgba(1024, 256) + texture(4096, 1024));
    // Where 16 x 8 needs no reduction, the image size is still counted four times.
    EXPECT_EQ(view_memory_estimate(16, 8, 100), 100 + rgba(16, 8) * 4 + texture(16, 8));
    // The machine's budget is expected to be at least 1 GiB.
    EXPECT_GE(DecodeSlots::machine_memory_budget(), std::uint64_t(1) << 30);
}

TEST_F(BuildView, AViewJobWaitsForMemoryBeforeItDecodes) {
    const auto path = png("a.png", testing::solid_image(16, 8, {9, 9, 9, 255}));
    auto slots = std::make_shared<DecodeSlots>(4, 1000);
    std::optional<ViewImageReply> reply;
    std::optional<DecodeSlots::Held> other;
    other.emplace(*slots);
    other->reserve_memory(1000);  // the whole budget is taken
    std::thread job([&] { reply = make_view_image_reply(ViewImageRequest{"a.png", "a.png", path, ViewMode::Plain, slots}); });
    // waiting() reaching 1 shows that the job is blocked on the memory reservation rather than
    // finished or not yet started.
    const testing::Waited blocked = testing::wait_for("the job waiting for memory", [&] { return slots->waiting() == 1; });
    ASSERT_TRUE(blocked) << blocked.message();
    // Releasing the whole budget lets the job reserve its estimate and decode.
    other.reset();
    job.join();
    ASSERT_TRUE(reply.has_value());
    ASSERT_TRUE(reply->result) << reply->result.error();
    // Once the view is made, the reply holds only what the view itself keeps, until it
    // is dropped; the rest of what the header promised is given back.
    ASSERT_TRUE(reply->slot);
    EXPECT_FALSE(reply->slot->holds_slot());
    // After decoding, the reply keeps only view_image_bytes and gives back the rest of the
    // estimate; it no longer holds a slot.
    EXPECT_EQ(reply->slot->memory(), view_image_bytes(*reply->result));
    EXPECT_LT(reply->slot->memory(), view_memory_estimate(16, 8, std::filesystem::file_size(path)));
    {
        DecodeSlots::Held beside(*slots);
        // If the reply held more than its view's bytes, this reservation would block and the test
        // would hang.
        beside.reserve_memory(1000 - reply->slot->memory());  // fits beside it at once
    }
    reply.reset();
    DecodeSlots::Held all(*slots);
    // Once the reply is dropped, the whole 1000 can be reserved at once.
    all.reserve_memory(1000);  // with the reply dropped, the whole budget is free
}

TEST_F(BuildView, AViewJobWaitsForADecodeSlot) {
    const auto path = png("a.png", testing::solid_image(2, 2, {9, 9, 9, 255}));
    // One slot only, taken below, so the job must wait for it.
    auto slots = std::make_shared<DecodeSlots>(1);
    std::optional<ViewImageReply> reply;
    std::optional<DecodeSlots::Held> taken;
    taken.emplace(*slots);  // every slot busy
    std::thread job([&] { reply = make_view_image_reply(ViewImageRequest{"a.png", "a.png", path, ViewMode::Plain, slots}); });
    const testing::Waited blocked = testing::wait_for("the job waiting for a slot", [&] { return slots->waiting() == 1; });
    ASSERT_TRUE(blocked) << blocked.message();
    // While the job is blocked, no reply has been made yet.
    EXPECT_FALSE(reply.has_value());
    taken.reset();
    job.join();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->key, "a.png");
    EXPECT_TRUE(reply->result);

    // A reply waiting for its upload keeps no slot: the next job decodes meanwhile.
    std::optional<ViewImageReply> next_reply;
    // The first reply is still alive here; this job can finish only because that reply holds no
    // slot.
    std::thread next([&] { next_reply = make_view_image_reply(ViewImageRequest{"b", "a.png", path, ViewMode::Gray, slots}); });
    next.join();
    EXPECT_TRUE(next_reply.has_value());
    EXPECT_TRUE(reply.has_value());
}

TEST(ViewJobFailure, AViewThatRanOutOfMemorySaysSoWithItsFile) {
    // An out-of-memory failure is reworded with the file name; any other failure keeps its own
    // text. The key is kept either way.
    const ViewImageReply oom = failed_view_reply("a.png#Detail", "a.png", JobFailure{true, "std::bad_alloc"});
    EXPECT_EQ(oom.key, "a.png#Detail");
    ASSERT_FALSE(oom.result);
    EXPECT_EQ(oom.result.error(), "Not enough memory to open a.png");
    const ViewImageReply thrown = failed_view_reply("a.png", "a.png", JobFailure{false, "bad thing"});
    ASSERT_FALSE(thrown.result);
    EXPECT_EQ(thrown.result.error(), "bad thing");
}

TEST(MipmapLevels, HalveDownToOnePixelAveragingWhatEachPixelCovers) {
    struct Case {
        std::uint32_t w, h;
        std::vector<PixelSize> sizes;
    };
    // Levels leave out the base, and each side halves rounding down until both sides reach 1: 5 x
    // 3 gives 2 x 1, then 1 x 1. A 1 x 1 image has no levels.
    const Case cases[] = {
        {1, 1, {}},
        {2, 2, {{1, 1}}},
        {5, 3, {{2, 1}, {1, 1}}},
        {1, 4, {{1, 2}, {1, 1}}},
        {8, 2, {{4, 1}, {2, 1}, {1, 1}}},
        {3000, 2000, {{1500, 1000}, {750, 500}, {375, 250}, {187, 125}, {93, 62}, {46, 31}, {23, 15}, {11, 7},
                      {5, 3}, {2, 1}, {1, 1}}},
    };
    for (const Case& c : cases) {
        const RgbaImage image = testing::solid_image(c.w, c.h, {40, 80, 120, 200});
        const std::vector<RgbaImage> levels = mipmap_levels(image);
        ASSERT_EQ(levels.size(), c.sizes.size()) << c.w << "x" << c.h;
        std::uint64_t bytes = image.pixels.size();
        for (std::size_t i = 0; i < levels.size(); ++i) {
            EXPECT_EQ((PixelSize{levels[i].width, levels[i].height}), c.sizes[i]) << c.w << "x" << c.h;
            ASSERT_EQ(levels[i].pixels.size(), std::size_t(c.sizes[i].width) * c.sizes[i].height * 4);
            EXPECT_EQ(levels[i].pixels[0], 40);  // one colour stays that colour
            EXPECT_EQ(levels[i].pixels.back(), 200);
            bytes += levels[i].pixels.size();
        }
        // The chain bytes are the base plus every level.
        EXPECT_EQ(mipmap_chain_bytes(c.w, c.h), bytes) << c.w << "x" << c.h;
    }
    EXPECT_TRUE(mipmap_levels(RgbaImage()).empty());
    // An image with a zero side has no chain.
    EXPECT_EQ(mipmap_chain_bytes(0, 7), 0u);
}

TEST(MipmapLevels, EachPixelIsTheRoundedMeanOfItsBlock) {
    // A 3 x 2 image: the odd last column is left out, as the halved size says.
    RgbaImage image(3, 2);
    const std::uint8_t values[2][3] = {{0, 1, 250}, {2, 2, 250}};
    for (std::uint32_t y = 0; y < 2; ++y) {
        for (std::uint32_t x = 0; x < 3; ++x) {
            std::uint8_t* p = image.at(x, y);
            p[0] = values[y][x];
            p[1] = std::uint8_t(255 - values[y][x]);
            p[2] = 10;
            p[3] = 255;
        }
    }
    const std::vector<RgbaImage> levels = mipmap_levels(image);
    ASSERT_EQ(levels.size(), 1u);
    ASSERT_EQ(levels[0].width, 1u);
    // (0 + 1 + 2 + 2) / 4 = 1.25 rounds to 1; (255 + 254 + 253 + 253) / 4 = 253.75 to 254.
    EXPECT_EQ(std::vector<std::uint8_t>(levels[0].pixels.begin(), levels[0].pixels.end()),
              (std::vector<std::uint8_t>{1, 254, 10, 255}));

    // A single row or column averages pairs: (10 + 21) / 2 = 15.5 rounds up.
    RgbaImage row(2, 1);
    row.at(0, 0)[0] = 10;
    row.at(1, 0)[0] = 21;
    EXPECT_EQ(mipmap_levels(row)[0].pixels[0], 16);
    RgbaImage column(1, 2);
    column.at(0, 0)[3] = 10;
    column.at(0, 1)[3] = 20;
    // (10 + 20) / 2 = 15 exactly, so no rounding is needed in the column case.
    EXPECT_EQ(mipmap_levels(column)[0].pixels[3], 15);
}

// Every level against the definition, one byte at a time, on noise of sizes that
// leave odd rows and columns and rows shorter or longer than one wide step.
TEST(MipmapLevels, EveryByteIsTheRoundedMeanOfItsBlockOnAnySize) {
    const std::uint32_t sizes[][2] = {{2, 2}, {3, 9}, {7, 3}, {8, 8}, {9, 2}, {17, 5}, {33, 31}, {64, 1}, {1, 65}, {250, 7}};
    std::uint32_t seed = 7;
    for (const auto& size : sizes) {
        SCOPED_TRACE(::testing::Message() << size[0] << "x" << size[1]);
        RgbaImage image(size[0], size[1]);
        // A fixed-seed linear congruential step whose top byte is the noise, so every run sees the
        // same image.
        for (std::uint8_t& byte : image.pixels) byte = std::uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
        const RgbaImage* above = &image;
        for (const RgbaImage& level : mipmap_levels(image)) {
            // A side of 1 cannot halve, so its offset is 0, and the block shrinks to a pair or a
            // single pixel.
            const std::uint32_t dx = above->width > 1 ? 1 : 0, dy = above->height > 1 ? 1 : 0;
            for (std::uint32_t y = 0; y < level.height; ++y) {
                for (std::uint32_t x = 0; x < level.width; ++x) {
                    const std::uint32_t sx = x * (dx + 1), sy = y * (dy + 1);
                    for (int c = 0; c < 4; ++c) {
                        const unsigned a = above->at(sx, sy)[c], b = above->at(sx + dx, sy)[c];
                        const unsigned d = above->at(sx, sy + dy)[c], e = above->at(sx + dx, sy + dy)[c];
                        // Rounding to nearest by adding half the divisor before the shift: 2 for a
                        // block of four, 1 for a pair.
                        const unsigned want = dx && dy ? (a + b + d + e + 2) >> 2 : (a + (dx ? b : d) + 1) >> 1;
                        ASSERT_EQ(level.at(x, y)[c], want) << "level " << level.width << "x" << level.height
                                                           << " at " << x << "," << y << " channel " << c;
                    }
                }
            }
            // Each level is checked against the one above it, not against the source image.
            above = &level;
        }
    }
}

// Touched memory comes with a texture whose chain reaches the margin (1 MiB): 444 x 444
// (just over) has it, 300 x 200 (0.3 MiB) and 443 x 443 (just under) do not.
TEST_F(BuildView, TheViewBringsItsMipmapLevelsAndTouchedMemoryForALargeTexture) {
    struct Case {
        std::uint32_t width, height;
        bool touched;
    };
    for (const Case& c : {Case{300, 200, false}, Case{443, 443, false}, Case{444, 444, true}}) {
        const RgbaImage source = testing::solid_image(c.width, c.height, {200, 100, 50, 128});
        const auto file = png("t" + std::to_string(c.width) + ".png", source);
        for (ViewMode mode : {ViewMode::Plain, ViewMode::Gray, ViewMode::Squint}) {
            SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", mode " +
                         std::to_string(int(mode)));
            ViewImageResult result = build_view_image(file, mode);
            ASSERT_TRUE(result) << result.error();
            const std::vector<RgbaImage> levels = mipmap_levels(result->view);
            // The levels must equal those made from result->view, which is the premultiplied
            // image.
            EXPECT_EQ(result->levels, levels);  // made from the premultiplied view
            EXPECT_EQ(result->texture_memory != nullptr, c.touched);
            // Only a texture with touched memory adds its chain again, plus the margin.
            const std::uint64_t touched = c.touched ? mipmap_chain_bytes(c.width, c.height) + kTouchedMargin : 0;
            // What the reply holds counts the touched memory only where there is some.
            EXPECT_EQ(view_image_bytes(*result), mipmap_chain_bytes(c.width, c.height) + touched +
                                                     (result->picker ? result->picker->pixels.size() : 0));
        }
    }
}

TEST_F(BuildView, AnOpaqueJpegViewIsTheDecodedImageUnchanged) {
    RgbaImage source(64, 32);
    for (std::uint32_t y = 0; y < 32; ++y) {
        for (std::uint32_t x = 0; x < 64; ++x) {
            std::uint8_t* p = source.at(x, y);
            // Alpha is 255 everywhere, so premultiplying changes nothing.
            p[0] = std::uint8_t(x * 4), p[1] = std::uint8_t(y * 8), p[2] = 90, p[3] = 255;
        }
    }
    const auto path = dir_.path() / "images" / "photo.jpg";
    const std::vector<std::uint8_t> jpeg = testing::jpeg_bytes(source, 90);
    testing::write_text(path, std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
    Result<RgbaImage> decoded = decode_image_file(path);
    ASSERT_TRUE(decoded) << decoded.error();
    ViewImageResult result = build_view_image(path, ViewMode::Plain);
    ASSERT_TRUE(result) << result.error();
    // At 64 x 32 the image is under both caps, so the view and the picker equal the decoded image
    // byte for byte.
    EXPECT_EQ(result->view, *decoded);
    EXPECT_EQ(*result->picker, *decoded);
}

}  // namespace
}  // namespace plume
