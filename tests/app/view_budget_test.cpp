// Views sized by the zoom they are drawn at, the texture budget, and the memory a
// board switch gives back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "app/core/board_switch.h"
#include "app/jobs/view_textures.h"
#include "base/process_memory.h"
#include "support/image_encoders.h"
#include "headless.h"
#include "support/job_replies.h"

namespace plume {
namespace {

using testing::FakeClock;
using testing::Headless;
using testing::TempDir;

TEST(ViewLevels, TheLevelIsTheDeepestWhoseSidesStillCoverTheScreen) {
    struct Case {
        const char* name;
        PixelSize full;
        PixelSize needed;
        unsigned level;
        PixelSize size;
    };
    const Case cases[] = {
        {"shown at its own size", {3000, 2000}, {3000, 2000}, 0, {3000, 2000}},
        {"shown larger than itself", {3000, 2000}, {4000, 10}, 0, {3000, 2000}},
        {"exactly half", {3000, 2000}, {1500, 1000}, 1, {1500, 1000}},
        {"a pixel more than half", {3000, 2000}, {1501, 1000}, 0, {3000, 2000}},
        {"the taller side decides", {3000, 2000}, {10, 1001}, 0, {3000, 2000}},
        {"fitted small", {3000, 2000}, {40, 27}, 6, {46, 31}},
        {"nothing on screen", {3000, 2000}, {0, 0}, 11, {1, 1}},
        {"odd sides round down", {5, 3}, {2, 1}, 1, {2, 1}},
        {"a side of one stays one", {8, 1}, {2, 1}, 2, {2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned level = view_level_for(c.full, c.needed);
        EXPECT_EQ(level, c.level);
        EXPECT_EQ(view_level_size(c.full, level), c.size);
    }
}

// A picture whose every pixel differs, so that any other halving shows.
RgbaImage ramp(std::uint32_t w, std::uint32_t h) {
    RgbaImage image = testing::solid_image(w, h, {0, 0, 0, 255});
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = image.pixels.data() + (std::size_t(y) * w + x) * 4;
            p[0] = std::uint8_t(x * 7 + y);
            p[1] = std::uint8_t(y * 5 + x * 3);
            p[2] = std::uint8_t((x ^ y) * 11);
            p[3] = std::uint8_t(128 + (x + y) % 128);
        }
    }
    return image;
}

// A view made small is the level of the whole view's mipmap chain, with that chain's
// deeper levels below it, so the screen samples the same texels either way.
TEST(ViewLevels, ASmallViewIsALevelOfTheWholeViewsChain) {
    TempDir dir;
    ASSERT_TRUE(ensure_images_folder(dir.path()));
    testing::put_png(dir.path(), "r.png", ramp(70, 36));
    const auto path = dir.path() / "images" / "r.png";
    for (ViewMode mode : {ViewMode::Plain, ViewMode::Gray, ViewMode::Values3}) {
        SCOPED_TRACE(int(mode));
        ViewImageResult whole = build_view_image(path, mode);
        ASSERT_TRUE(whole) << whole.error();
        ViewImageResult small = build_view_image(path, mode, nullptr, PixelSize{17, 9});
        ASSERT_TRUE(small) << small.error();
        EXPECT_EQ(small->full, (PixelSize{70, 36}));
        EXPECT_EQ(whole->full, (PixelSize{70, 36}));
        ASSERT_GE(whole->levels.size(), 2u);
        const RgbaImage& level2 = whole->levels[1];  // 17 x 9
        EXPECT_EQ(small->view.width, level2.width);
        EXPECT_EQ(small->view.height, level2.height);
        EXPECT_EQ(small->view.pixels, level2.pixels);
        ASSERT_EQ(small->levels.size(), whole->levels.size() - 2);
        for (std::size_t i = 0; i < small->levels.size(); ++i) {
            EXPECT_EQ(small->levels[i].pixels, whole->levels[i + 2].pixels) << "level " << i;
        }
        // The picker copy is the whole picture, whatever level is shown.
        EXPECT_EQ(small->picker.has_value(), mode == ViewMode::Plain);
        if (small->picker) {
            ASSERT_TRUE(whole->picker);
            EXPECT_EQ(small->picker->width, 70u);
            EXPECT_EQ(*small->picker, *whole->picker);
        }
        // Without the picker, no copy.
        ViewImageResult without = build_view_image(path, mode, nullptr, PixelSize{17, 9}, false);
        ASSERT_TRUE(without) << without.error();
        EXPECT_FALSE(without->picker);
    }
}

// A level made from rows as they come is the level halving the whole image makes,
// whatever the bands the rows come in and however odd or thin the sides.
TEST(ViewLevels, ALevelMadeFromRowsIsTheLevelOfTheWholeImage) {
    const PixelSize sizes[] = {{70, 36}, {33, 17}, {9, 64}, {64, 1}, {1, 65}, {2, 2}, {5, 3}};
    const std::uint32_t bands[] = {1, 2, 3, 16, 1000};
    for (const PixelSize size : sizes) {
        const RgbaImage image = ramp(size.width, size.height);
        const std::vector<RgbaImage> levels = mipmap_levels(image);
        for (unsigned level = 0; level <= levels.size(); ++level) {
            const RgbaImage& want = level == 0 ? image : levels[level - 1];
            for (const std::uint32_t band : bands) {
                SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height << " level " << level
                                                  << " bands of " << band);
                LevelStream stream(PixelSize{image.width, image.height}, level);
                const std::size_t stride = std::size_t(image.width) * 4;
                for (std::uint32_t y = 0; y < image.height; y += band) {
                    stream.add_rows(image.pixels.data() + y * stride, std::min(band, image.height - y), stride);
                }
                EXPECT_EQ(stream.finish(), want);
            }
        }
    }
    // Rows that never came are zero, as in a decode cut short.
    LevelStream part(PixelSize{4, 4}, 1);
    const RgbaImage top = testing::solid_image(4, 2, {200, 100, 50, 255});
    part.add_rows(top.pixels.data(), 2, 16);
    const RgbaImage made = part.finish();
    ASSERT_EQ(made.height, 2u);
    EXPECT_EQ(made.pixels[0], 200);
    EXPECT_EQ(made.pixels[8], 0);
}

// A JPEG shown small is made from its rows; its view, levels and texture memory are
// those of the whole decode's chain, and the picker copy is the whole decode's. A file
// the rows cannot serve (turned by its EXIF tag, or shown at full size) is decoded
// whole, to the same view.
TEST(ViewLevels, AJpegShownSmallIsTheSameViewMadeFromItsRows) {
    TempDir dir;
    ASSERT_TRUE(ensure_images_folder(dir.path()));
    const testing::Bytes jpeg = testing::jpeg_bytes(ramp(70, 36), 90);
    struct Case {
        const char* name;
        testing::Bytes bytes;
        ViewMode mode;
        PixelSize needed;
        PixelSize view;
    };
    const Case cases[] = {
        {"plain, level 2", jpeg, ViewMode::Plain, {17, 9}, {17, 9}},
        {"None, level 1", jpeg, ViewMode::None, {30, 18}, {35, 18}},
        {"plain, level 0", jpeg, ViewMode::Plain, {70, 36}, {70, 36}},
        {"gray, level 2", jpeg, ViewMode::Gray, {17, 9}, {17, 9}},
        {"turned a quarter, level 2", testing::jpeg_with_exif(jpeg, testing::exif_block(6)), ViewMode::Plain, {9, 17}, {9, 17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.path() / "images" / "p.jpg";
        testing::write_text(path, std::string_view(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size()));
        ViewImageResult whole = build_view_image(path, c.mode);
        ViewImageResult small = build_view_image(path, c.mode, nullptr, c.needed);
        ASSERT_TRUE(whole) << whole.error();
        ASSERT_TRUE(small) << small.error();
        EXPECT_EQ((PixelSize{small->view.width, small->view.height}), c.view);
        EXPECT_EQ(small->full, whole->full);
        const unsigned level = view_level_for(whole->full, c.needed);
        EXPECT_EQ(small->view, level == 0 ? whole->view : whole->levels[level - 1]);
        ASSERT_EQ(small->levels.size(), whole->levels.size() - level);
        for (std::size_t i = 0; i < small->levels.size(); ++i) EXPECT_EQ(small->levels[i], whole->levels[i + level]);
        EXPECT_EQ(small->texture_memory, nullptr);  // far below the margin
        ASSERT_EQ(small->picker.has_value(), c.mode == ViewMode::Plain);
        if (small->picker) {
            ASSERT_TRUE(whole->picker);
            EXPECT_EQ(*small->picker, *whole->picker);
        }
    }
}

TEST(ViewLevels, TheScreenPixelsOfAnItemCountTheWholePictureInItsOwnOrientation) {
    struct Case {
        const char* name;
        Vec2 size;
        float zoom;
        std::uint8_t rotation;
        CropRect crop;
        PixelSize needed;
    };
    const Case cases[] = {
        {"zoom 1", {100, 50}, 1.0f, 0, {}, {100, 50}},
        {"zoom 2.5, rounded up", {100, 50}, 2.5f, 0, {}, {250, 125}},
        {"fractions round up", {10.2f, 3.01f}, 1.0f, 0, {}, {11, 4}},
        {"a quarter turn", {50, 100}, 1.0f, 1, {}, {100, 50}},
        {"half turned", {100, 50}, 1.0f, 2, {}, {100, 50}},
        {"cropped to the left half", {50, 50}, 1.0f, 0, {0.0f, 0.0f, 0.5f, 1.0f}, {100, 50}},
        {"beyond the texture limit", {100000, 10}, 1.0f, 0, {}, {kViewTextureLimit, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Item item = testing::image_item(1, "a.png", {10, 10}, c.size);
        item.rotation = c.rotation;
        item.crop = c.crop;
        EXPECT_EQ(view_pixels_needed(item, View{{0, 0}, c.zoom}, {0, 0}), c.needed);
    }
}

class ViewBudget : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ensure_images_folder(dir_.path()));
        app_ = board_app_new(dir_.path(), clock_.clock());
    }
    const Texture* texture(const std::string& key) {
        auto it = app_.view_textures.find(key);
        return it == app_.view_textures.end() ? nullptr : loaded_texture(it->second);
    }
    // Frames until `done` holds, for up to a minute of real time.
    bool frames_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            last_ = headless_.frame(app_);
            if (done()) return true;
            std::this_thread::yield();
        }
        return false;
    }
    bool width_is(const std::string& key, std::uint32_t width) {
        const Texture* t = texture(key);
        return t && t->width() == width;
    }
    bool drawn(const Texture* t) {
        return t && std::find(last_.textures_drawn.begin(), last_.textures_drawn.end(), t->imgui_id()) !=
                        last_.textures_drawn.end();
    }
    TempDir dir_;
    FakeClock clock_;
    Headless headless_{clock_};
    BoardApp app_;
    testing::FrameResult last_;
};

// Zooming in asks for the larger level and draws the smaller one meanwhile: at no
// frame is the picture missing.
TEST_F(ViewBudget, ZoomingInDrawsTheSmallerLevelUntilTheLargerIsThere) {
    testing::put_png(dir_.path(), "a.png", ramp(256, 128));
    app_.board.items.push_back(testing::image_item(1, "a.png", {0, 0}, {256, 128}));
    app_.board.view = View{{100, 100}, 0.125f};  // 32 x 16 on the screen
    ASSERT_TRUE(frames_until([&] { return width_is("a.png", 32); }));
    app_.board.view.zoom = 0.5f;  // 128 x 64
    ASSERT_TRUE(frames_until([&] {
        EXPECT_TRUE(drawn(texture("a.png"))) << "no picture drawn while the larger level was made";
        return width_is("a.png", 128);
    }));
    // Zooming out again keeps the larger level while the budget allows.
    app_.board.view.zoom = 0.125f;
    headless_.frame(app_);  // where a smaller level would be asked for
    const testing::Waited ended = testing::wait_for_jobs_to_end();
    ASSERT_TRUE(ended) << ended.message();
    headless_.frame(app_);
    EXPECT_TRUE(width_is("a.png", 128));
}

// The budget lets go of the views not drawn for the longest time, never of one on
// the screen, and a view let go is made again when it comes back into view.
TEST_F(ViewBudget, TheLongestUndrawnViewsAreLetGoFirst) {
    const char* files[] = {"a.png", "b.png", "c.png"};
    for (int i = 0; i < 3; ++i) {
        testing::put_png(dir_.path(), files[i], testing::solid_image(64, 64, {std::uint8_t(40 * i), 9, 9, 255}));
        // Far apart, so that one at a time is on the canvas.
        app_.board.items.push_back(testing::image_item(std::uint64_t(i + 1), files[i], {5000.0f * float(i), 0}, {64, 64}));
    }
    const std::uint64_t one = mipmap_chain_bytes(64, 64);
    app_.view_budget.bytes = 2 * one + one / 2;  // room for two
    const auto show = [&](int i) {
        app_.board.view = View{{100.0f - 5000.0f * float(i), 100}, 1.0f};
        const Texture* t = nullptr;
        return frames_until([&] {
            t = texture(files[i]);
            return drawn(t);
        });
    };
    ASSERT_TRUE(show(0));
    ASSERT_TRUE(show(1));
    EXPECT_TRUE(texture("a.png") && texture("b.png"));
    ASSERT_TRUE(show(2));  // a is the one drawn longest ago
    EXPECT_FALSE(app_.view_textures.contains("a.png"));
    EXPECT_TRUE(texture("b.png") && texture("c.png"));
    EXPECT_LE(app_.view_budget.in_use, app_.view_budget.bytes);
    ASSERT_TRUE(show(0));  // made again; now b is the oldest
    EXPECT_FALSE(app_.view_textures.contains("b.png"));
    EXPECT_TRUE(texture("a.png") && texture("c.png"));

    // What is on the screen stays, even beyond the budget.
    app_.view_budget.bytes = one / 2;
    app_.board.view = View{{100, 100}, 1.0f};
    headless_.frame(app_);
    EXPECT_TRUE(texture("a.png"));
    EXPECT_FALSE(app_.view_textures.contains("c.png"));
    EXPECT_TRUE(app_.view_budget.over);
}

// When what is drawn takes more than the budget on its own, views drawn larger than
// their screen needs are made again at the smaller level.
TEST_F(ViewBudget, OverTheBudgetViewsOnTheScreenShrinkToWhatTheScreenNeeds) {
    testing::put_png(dir_.path(), "a.png", ramp(256, 256));
    testing::put_png(dir_.path(), "b.png", ramp(256, 255));
    app_.board.items.push_back(testing::image_item(1, "a.png", {0, 0}, {256, 256}));
    app_.board.items.push_back(testing::image_item(2, "b.png", {300, 0}, {256, 255}));
    app_.board.view = View{{10, 10}, 1.0f};
    ASSERT_TRUE(frames_until([&] { return width_is("a.png", 256) && width_is("b.png", 256); }));
    app_.view_budget.bytes = mipmap_chain_bytes(256, 256);  // not both at full size
    app_.board.view = View{{10, 10}, 0.25f};
    ASSERT_TRUE(frames_until([&] {
        EXPECT_TRUE(drawn(texture("a.png")) && drawn(texture("b.png")));
        // 256 x 255 needs 128 x 127 for 64 x 64: 64 x 63 would fall short.
        return width_is("a.png", 64) && width_is("b.png", 128);
    }));
    EXPECT_FALSE(app_.view_budget.over);
}

// One picture shown twice, large and small, with the budget reached: the view keeps
// the level the large copy needs, whichever copy is painted first, and is never asked
// for again while both stay on the screen.
TEST_F(ViewBudget, APictureShownTwiceKeepsTheLevelOfItsLargestCopy) {
    testing::put_png(dir_.path(), "a.png", ramp(2000, 1334));
    const Item large = testing::image_item(1, "a.png", {0, 0}, {1000, 667});
    const Item small = testing::image_item(2, "a.png", {1050, 0}, {150, 100});
    // 1000 x 667 is level 1 of 2000 x 1334; 150 x 100 alone would do with level 3.
    const PixelSize level = view_level_size({2000, 1334}, view_level_for({2000, 1334}, {1000, 667}));
    ASSERT_EQ(level, (PixelSize{1000, 667}));
    struct Case {
        const char* name;
        std::vector<Item> items;  // in paint order
    };
    const Case cases[] = {
        {"the large copy painted first", {large, small}},
        {"the small copy painted first", {small, large}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app_ = board_app_new(dir_.path(), clock_.clock());
        app_.view_budget.bytes = mipmap_chain_bytes(level.width, level.height) / 2;  // over with that one view
        app_.board.items = c.items;
        app_.board.view = View{{10, 10}, 1.0f};
        const auto state = [&]() -> const texture_state::Loaded* {
            auto it = app_.view_textures.find("a.png");
            return it == app_.view_textures.end() ? nullptr : std::get_if<texture_state::Loaded>(&it->second);
        };
        const auto drawn_at_its_level = [&](std::string& seen) {
            last_ = headless_.frame(app_);
            const texture_state::Loaded* loaded = state();
            if (!loaded) {
                seen = "the view not loaded";
                return false;
            }
            seen = "the view " + std::to_string(loaded->texture.width()) + " wide, " +
                   (loaded->resizing ? "another level being made" : "no other level being made") +
                   (drawn(&loaded->texture) ? "" : ", not drawn");
            return loaded->texture.width() == level.width && !loaded->resizing && drawn(&loaded->texture);
        };
        const testing::Waited loaded = testing::wait_for("the view loaded at the large copy's level", drawn_at_its_level);
        ASSERT_TRUE(loaded) << loaded.message();
        ASSERT_TRUE(app_.view_budget.over);
        const std::size_t uploads = headless_.uploader.uploads.size();
        for (int frame = 0; frame < 100; ++frame) {
            std::string seen;
            ASSERT_TRUE(drawn_at_its_level(seen)) << "frame " << frame << ": " << seen;
        }
        const testing::Waited ended = testing::wait_for_jobs_to_end();
        ASSERT_TRUE(ended) << ended.message();
        std::string seen;
        EXPECT_TRUE(drawn_at_its_level(seen)) << seen;
        EXPECT_EQ(headless_.uploader.uploads.size(), uploads) << "the view was made again";
    }
    // Once the large copy has left the screen, the small one's level will do.
    app_.board.items = {small};
    const testing::Waited shrunk = testing::wait_for("the small copy's level drawn", [&](std::string& seen) {
        last_ = headless_.frame(app_);
        const Texture* t = texture("a.png");
        seen = t ? "the view " + std::to_string(t->width()) + " wide" : "the view not loaded";
        return t && t->width() == 250 && drawn(t);
    });
    EXPECT_TRUE(shrunk) << shrunk.message();
}

// A reply that comes back after the view was drawn at another level never takes a
// picture away: a failed job leaves the level drawn, and a smaller level than the
// screen now needs is not drawn instead of the larger one that is there.
TEST_F(ViewBudget, ALateReplyNeverTakesAPictureAway) {
    struct Case {
        const char* name;
        std::uint32_t drawn_width;  // of the level drawn, out of 256 x 128
        std::uint32_t needed_width;
        std::optional<std::uint32_t> reply_width;  // none: the job failed
        std::uint32_t shown_width;
    };
    const Case cases[] = {
        {"a failed job", 64, 128, std::nullopt, 64},
        {"a smaller level after zooming in", 128, 128, 32, 128},
        {"a larger level", 32, 128, 128, 128},
        {"a smaller level the screen allows", 128, 32, 32, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app_ = board_app_new(dir_.path(), clock_.clock());
        const PixelSize full{256, 128};
        texture_state::Loaded drawn{Texture(&headless_.uploader, 0x77, c.drawn_width, c.drawn_width / 2)};
        drawn.full = full;
        drawn.needed = {c.needed_width, c.needed_width / 2};
        drawn.resizing = true;
        app_.view_textures.emplace("a.png", std::move(drawn));
        ViewImageResult result = Error{"gone"};
        if (c.reply_width) {
            result = ViewImage{testing::solid_image(*c.reply_width, *c.reply_width / 2, {1, 2, 3, 255}), std::nullopt, {},
                               nullptr, full};
        }
        app_.view_image_channel.sender().send(testing::job_reply(ViewImageReply{"a.png", "a.png", std::move(result), nullptr, std::nullopt}));
        headless_.frame(app_);
        EXPECT_TRUE(width_is("a.png", c.shown_width));
        const auto* loaded = std::get_if<texture_state::Loaded>(&app_.view_textures.at("a.png"));
        ASSERT_NE(loaded, nullptr);
        // A level kept or made can be resized again; a failed job is not tried again.
        EXPECT_EQ(loaded->resizing, !c.reply_width.has_value());
    }
}

std::uint64_t resident_bytes() {
    std::ifstream in("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    in >> size >> resident;
    return resident * std::uint64_t(::sysconf(_SC_PAGESIZE));
}

// The program sets its allocator up first thing, before any thread exists: one arena
// for every thread. The test program does the same before any test starts a job
// thread; set up later, the decode threads made by earlier tests of the process keep
// arenas of their own, whose freed tops are never given back.
const bool allocator_prepared = [] {
    prepare_process_memory(0, nullptr);
    return true;
}();

// With the allocator set up as the program sets it (freed blocks kept), switching
// from a board of many pictures to an empty one gives their memory back.
TEST_F(ViewBudget, ABoardSwitchGivesBackWhatTheBoardHeld) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers bring their own allocator, which keeps freed memory for its checks";
#endif
    ASSERT_TRUE(allocator_prepared);
    TempDir empty;
    ASSERT_TRUE(ensure_images_folder(empty.path()));
    testing::use_private_home(dir_.path() / "home");
    app_ = board_app_new(empty.path(), clock_.clock());
    headless_.frame(app_);
    const std::uint64_t fresh = resident_bytes();

    // 120 pictures of 1000 x 1000: their picker copies alone hold 480 MB.
    BoardApp big = board_app_new(dir_.path(), clock_.clock());
    big.color_picker = true;  // every plain view with its picker copy
    for (int i = 0; i < 120; ++i) {
        const std::string name = "p" + std::to_string(i) + ".png";
        testing::put_png(dir_.path(), name,
                         testing::solid_image(1000, 1000, {std::uint8_t(i), std::uint8_t(255 - i), 7, 255}));
        // Overlapping, each shown at its own size: every view at full size, on the canvas.
        big.board.items.push_back(
            testing::image_item(std::uint64_t(i + 1), name, {float(i), float(i)}, {1000, 1000}));
    }
    app_ = std::move(big);
    ASSERT_TRUE(frames_until([&] {
        for (const Item& item : app_.board.items) {
            if (!texture(item.file)) return false;
        }
        return true;
    }));
    const std::uint64_t loaded = resident_bytes();
    EXPECT_GT(loaded, fresh + (std::uint64_t(400) << 20));  // the test shows the fault it is for

    FrameInput input;
    UiFonts fonts;
    std::vector<ViewportCommand> commands;
    FrameContext frame{input, ScreenRect{{0, 0}, {1280, 800}}, headless_.repaint(), headless_.uploader, fonts, commands};
    open_board(app_, frame, empty.path());
    headless_.frame(app_);
    // The memory goes back on a job of its own, by 1.5 s after the switch.
    clock_.advance(2.0);
    headless_.frame(app_);
    const testing::Waited trimmed = testing::wait_for_jobs_to_end();
    ASSERT_TRUE(trimmed) << trimmed.message();
    const std::uint64_t after = resident_bytes();
    // What the heap keeps beside the fresh figure: blocks of other tests' threads.
    EXPECT_LE(after, fresh + (loaded - fresh) / 5) << "fresh " << (fresh >> 20) << " MB, loaded " << (loaded >> 20)
                                        << " MB, after the switch " << (after >> 20) << " MB";
}

}  // namespace
}  // namespace plume
