// The view-texture cache as the painter uses it: states, no second request, no retry,
// culling, and the picker copies.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/canvas/overlays.h"
#include "app/core/board_switch.h"
#include "app/jobs/view_textures.h"
#include "headless.h"
#include "support/job_replies.h"

namespace plume {
namespace {

using testing::FakeClock;
using testing::Headless;
using testing::TempDir;

class ViewTextures : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ensure_images_folder(dir_.path()));
        app_ = board_app_new(dir_.path(), clock_.clock());
    }
    // Waits for every job started so far to end, then takes in their replies.
    bool frames_after_every_job() {
        const testing::Waited ended = testing::wait_for_jobs_to_end();
        EXPECT_TRUE(ended) << ended.message();
        headless_.frame(app_);
        return bool(ended);
    }
    bool settled(const std::string& key) {
        auto it = app_.view_textures.find(key);
        return it != app_.view_textures.end() && !is_pending(it->second);
    }
    TempDir dir_;
    FakeClock clock_;
    Headless headless_{clock_};
    BoardApp app_;
};

TEST_F(ViewTextures, AnImageOnTheCanvasIsPendingThenLoadedWithMipmaps) {
    testing::put_png(dir_.path(), "a.png", testing::solid_image(40, 20, {10, 200, 30, 255}));
    app_.board.items.push_back(testing::image_item(1, "a.png", {100, 100}, {40, 20}));
    headless_.frame(app_);
    ASSERT_TRUE(app_.view_textures.contains("a.png"));
    ASSERT_TRUE(headless_.frames_until(app_, [&] { return settled("a.png"); }));
    const Texture* texture = loaded_texture(app_.view_textures.at("a.png"));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width(), 40u);
    ASSERT_EQ(headless_.uploader.uploads.size(), 1u);
    EXPECT_TRUE(headless_.uploader.uploads[0].mipmaps);
    EXPECT_FALSE(app_.view_images.contains("a.png"));  // no picker copy while the picker is off
}

// The painter remembers where each item's texture state is. Whatever happened to the
// map or the item since, the next frame shows the state the map holds now for the
// item's file and view.
TEST_F(ViewTextures, ThePainterFollowsTheMapAndTheItemFromFrameToFrame) {
    struct Case {
        const char* name;
        void (*change)(BoardApp&);
        const char* key;  // the entry the next frame must ask for
    };
    const Case cases[] = {
        {"the map cleared", [](BoardApp& app) { app.view_textures.clear(); }, "a.png"},
        {"the entry erased", [](BoardApp& app) { app.view_textures.erase("a.png"); }, "a.png"},
        {"the map replaced", [](BoardApp& app) { app.view_textures = TextureStateMap{}; }, "a.png"},
        {"another file", [](BoardApp& app) { app.board.items[0].file = "b.png"; }, "b.png"},
        {"grey view", [](BoardApp& app) { app.board.items[0].grayscale = true; }, "a.png#gray"},
    };
    testing::put_png(dir_.path(), "a.png", testing::solid_image(8, 8, {1, 2, 3, 255}));
    testing::put_png(dir_.path(), "b.png", testing::solid_image(8, 8, {4, 5, 6, 255}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app_ = board_app_new(dir_.path(), clock_.clock());
        app_.board.items.push_back(testing::image_item(1, "a.png", {100, 100}, {40, 40}));
        ASSERT_TRUE(headless_.frames_until(app_, [&] { return settled("a.png"); }));
        headless_.frame(app_);  // painted from the remembered state
        c.change(app_);
        headless_.frame(app_);
        EXPECT_TRUE(app_.view_textures.contains(c.key));
        ASSERT_TRUE(headless_.frames_until(app_, [&] { return settled(c.key); }));
        EXPECT_NE(loaded_texture(app_.view_textures.at(c.key)), nullptr);
    }
}

// Before the window exists, the images the first frame will show start decoding;
// that frame then asks for no second job.
TEST_F(ViewTextures, StartingRequestsTheImagesInTheWindowOnly) {
    for (const char* name : {"in.png", "edge.png", "out.png"}) {
        testing::put_png(dir_.path(), name, testing::solid_image(8, 8, {9, 9, 9, 255}));
    }
    app_.board.items.push_back(testing::image_item(1, "in.png", {100, 100}, {40, 40}));
    app_.board.items.push_back(testing::image_item(2, "edge.png", {-30, 780}, {40, 40}));  // a corner inside
    app_.board.items.push_back(testing::image_item(3, "out.png", {1300, 100}, {40, 40}));
    request_view_textures_in(app_, ScreenRect{{0, 0}, {1280, 800}}, headless_.repaint());
    EXPECT_TRUE(app_.view_textures.contains("in.png"));
    EXPECT_TRUE(app_.view_textures.contains("edge.png"));
    EXPECT_FALSE(app_.view_textures.contains("out.png"));
    ASSERT_TRUE(headless_.frames_until(app_, [&] { return settled("in.png") && settled("edge.png"); }));
    EXPECT_EQ(headless_.uploader.uploads.size(), 2u);
}

TEST_F(ViewTextures, APendingViewIsRequestedOnce) {
    testing::put_png(dir_.path(), "a.png", testing::solid_image(8, 8, {1, 2, 3, 255}));
    const TextureState& first = request_view_texture(app_, headless_.repaint(), "a.png", ViewMode::Plain);
    const TextureState& second = request_view_texture(app_, headless_.repaint(), "a.png", ViewMode::Plain);
    EXPECT_EQ(&first, &second);
    EXPECT_TRUE(is_pending(second));
    ASSERT_TRUE(headless_.frames_until(app_, [&] { return settled("a.png"); }));
    ASSERT_TRUE(frames_after_every_job());
    EXPECT_EQ(headless_.uploader.uploads.size(), 1u);
}

TEST_F(ViewTextures, AMissingFileFailsOnceAndIsNotRetried) {
    app_.board.items.push_back(testing::image_item(1, "0123456789abcdef.png", {0, 0}, {50, 50}));
    ASSERT_TRUE(headless_.frames_until(app_, [&] { return settled("0123456789abcdef.png"); }));
    const std::string* error = failure_text(app_.view_textures.at("0123456789abcdef.png"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(*error, "No such file or directory");

    // Even once the file is there, the view stays Failed while the board is open.
    testing::put_png(dir_.path(), "0123456789abcdef.png", testing::solid_image(2, 2, {1, 1, 1, 255}));
    headless_.frame(app_);  // where a retry would start
    ASSERT_TRUE(frames_after_every_job());
    EXPECT_NE(failure_text(app_.view_textures.at("0123456789abcdef.png")), nullptr);
    EXPECT_TRUE(headless_.uploader.uploads.empty());
}

TEST_F(ViewTextures, NamesThatLeadOutOfTheImagesFolderAreNeverOpened) {
    using namespace std::string_literals;
    // Real pictures wherever each name would lead.
    const RgbaImage picture = testing::solid_image(4, 4, {200, 0, 0, 255});
    testing::put_png(dir_.path(), "sub/a.png", picture);
    testing::put_png(dir_.path(), "a.png", picture);
    Result<std::vector<std::uint8_t>> png = encode_png(picture);
    ASSERT_TRUE(png);
    testing::write_file(dir_ / "outside.png", *png);
    const std::vector<std::string> names = {"../outside.png", (dir_ / "outside.png").string(), "sub/a.png",
                                            "./a.png", "a.png\0.txt"s, ".."};
    std::uint64_t id = 1;
    for (const std::string& name : names) {
        app_.board.items.push_back(testing::image_item(id, name, {float(id) * 60.0f, 0}, {50, 50}));
        ++id;
    }
    headless_.frame(app_);
    ASSERT_TRUE(frames_after_every_job());
    for (const std::string& name : names) {
        ASSERT_TRUE(app_.view_textures.contains(name)) << name;
        const std::string* error = failure_text(app_.view_textures.at(name));
        ASSERT_NE(error, nullptr) << name;
        EXPECT_EQ(*error, "not an image file name: " + name);
    }
    EXPECT_TRUE(headless_.uploader.uploads.empty());
    EXPECT_EQ(app_.board.items.at(0).file, "../outside.png");  // the board keeps the name as it was
}

TEST_F(ViewTextures, ItemsOffTheCanvasRequestNothing) {
    app_.board.items.push_back(testing::image_item(1, "far.png", {5000, 5000}, {50, 50}));
    app_.board.items.push_back(testing::image_item(2, "left.png", {-60, 0}, {50, 50}));
    Item edge = testing::image_item(3, "edge.png", {1280, 0}, {50, 50});  // touching counts
    app_.board.items.push_back(edge);
    headless_.frame(app_);
    EXPECT_FALSE(app_.view_textures.contains("far.png"));
    EXPECT_FALSE(app_.view_textures.contains("left.png"));
    EXPECT_TRUE(app_.view_textures.contains("edge.png"));
}

TEST_F(ViewTextures, TheColourPickerAlsoAsksForThePlainView) {
    Item item = testing::image_item(1, "a.png", {0, 0}, {50, 50});
    item.analysis = Analysis::Values3;
    app_.board.items.push_back(item);
    headless_.frame(app_);
    EXPECT_TRUE(app_.view_textures.contains("a.png#Values3"));
    EXPECT_FALSE(app_.view_textures.contains("a.png"));
    app_.color_picker = true;
    headless_.frame(app_);
    EXPECT_TRUE(app_.view_textures.contains("a.png"));
    EXPECT_TRUE(app_.view_textures.contains("a.png#Values3"));
}

// 2048 x 2048 of black and white stripes 4 pixels wide: any level below the second
// averages them to gray, so a copy made from the level drawn reads gray when zoomed out.
RgbaImage stripes_2048() {
    RgbaImage image = testing::solid_image(2048, 2048, {0, 0, 0, 255});
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            if ((x / 4) % 2 == 1) std::fill_n(image.pixels.data() + (std::size_t(y) * image.width + x) * 4, 3, 255);
        }
    }
    return image;
}

// The picker reads the whole picture, not the level the zoom draws: one board point
// gives one readout at every zoom. Turned on after the views were made without their
// copies, it has them made.
TEST_F(ViewTextures, ThePickerReadsTheSameColourAtEveryZoom) {
    testing::put_png(dir_.path(), "s.png", stripes_2048());
    app_.board.items.push_back(testing::image_item(1, "s.png", {0, 0}, {256, 256}));
    // Board units: the middle of a white stripe's two columns in the 1024-pixel copy.
    const Vec2 point{13.75f, 100.0f};
    const auto pointer = [&] {
        const View& view = app_.board.view;
        return ScreenPoint{view.offset.x + point.x * view.zoom, view.offset.y + point.y * view.zoom};
    };
    app_.board.view = View{{20, 20}, 0.1f};
    const testing::Waited made = headless_.wait_for_frames(app_, "the plain view loaded", [&](std::string& seen) {
        const auto it = app_.view_textures.find("s.png");
        seen = it == app_.view_textures.end() ? "not asked for" : is_pending(it->second) ? "pending" : "settled";
        return it != app_.view_textures.end() && loaded_texture(it->second);
    });
    ASSERT_TRUE(made) << made.message();
    EXPECT_FALSE(app_.view_images.contains("s.png"));
    EXPECT_FALSE(picker_color(app_, {0, 0}, pointer()));

    app_.color_picker = true;
    struct Case {
        float zoom;
        std::uint32_t level_width;  // of the view drawn
    };
    const Case cases[] = {{0.1f, 32}, {1.0f, 256}, {8.0f, 2048}};
    std::optional<std::string> first;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "zoom " << c.zoom);
        app_.board.view = View{{20, 20}, c.zoom};
        std::optional<Rgb> color;
        const testing::Waited read = headless_.wait_for_frames(app_, "the view at the zoom's level and a readout",
                                                               [&](std::string& seen) {
            const auto it = app_.view_textures.find("s.png");
            const auto* loaded = it == app_.view_textures.end() ? nullptr : std::get_if<texture_state::Loaded>(&it->second);
            color = picker_color(app_, {0, 0}, pointer());
            seen = loaded ? "a view " + std::to_string(loaded->texture.width()) + " wide" : "no view loaded";
            seen += color ? ", " + picker_readout_text(*color).substr(0, 7) : ", no readout";
            return loaded && loaded->texture.width() == c.level_width && !loaded->resizing && color;
        });
        ASSERT_TRUE(read) << read.message();
        EXPECT_EQ(*color, (Rgb{255, 255, 255}));
        const std::string text = picker_readout_text(*color);
        if (!first) first = text;
        EXPECT_EQ(text, *first);
        ASSERT_TRUE(app_.view_images.contains("s.png"));
        EXPECT_EQ(app_.view_images.at("s.png").width, 1024u);
    }
}

TEST_F(ViewTextures, AReplyForAnEmptiedCacheIsStoredAllTheSame) {
    app_.view_image_channel.sender().send(testing::job_reply(
        testing::view_reply("b.png#gray", "b.png", testing::solid_image(2, 2, {5, 5, 5, 255}))));
    headless_.frame(app_);
    EXPECT_NE(loaded_texture(app_.view_textures.at("b.png#gray")), nullptr);
    EXPECT_FALSE(app_.view_images.contains("b.png"));  // only the plain view has a copy
}

TEST_F(ViewTextures, AnUploadThatFailsLeavesTheViewFailed) {
    headless_.uploader.fail = true;
    app_.view_image_channel.sender().send(testing::job_reply(
        testing::view_reply("c.png", "c.png", testing::solid_image(2, 2, {5, 5, 5, 255}))));
    headless_.frame(app_);
    EXPECT_EQ(*failure_text(app_.view_textures.at("c.png")), "out of texture memory");
}

TEST_F(ViewTextures, TexturesAreFreedWhenASwitchEmptiesTheCache) {
    app_.view_image_channel.sender().send(testing::job_reply(
        testing::view_reply("c.png", "c.png", testing::solid_image(2, 2, {5, 5, 5, 255}))));
    headless_.frame(app_);
    ASSERT_TRUE(headless_.uploader.released.empty());
    FrameInput input;
    UiFonts fonts;
    std::vector<ViewportCommand> commands;
    FrameContext frame{input, ScreenRect{{0, 0}, {1280, 800}}, headless_.repaint(), headless_.uploader, fonts, commands};
    TempDir other;
    setenv("XDG_CONFIG_HOME", (other / "config").c_str(), 1);
    open_board(app_, frame, other / "board");
    EXPECT_EQ(headless_.uploader.released.size(), 1u);
}

// Uploads that take time by the fake clock, and uploads made in the background that end
// when the test says so.
class TimedUploader final : public TextureUploader {
public:
    TimedUploader(FakeClock& clock, double seconds_each) : clock_(clock), seconds_each_(seconds_each) {}
    Result<Texture> upload(const RgbaImage& image, const TextureOptions&) override {
        clock_.advance(seconds_each_);
        sizes.push_back({image.width, image.height});
        return Texture(this, ++last_, image.width, image.height);
    }
    std::vector<PixelSize> sizes;

private:
    void release(std::uintptr_t) override {}
    FakeClock& clock_;
    double seconds_each_;
    std::uintptr_t last_ = 0;
};

class BackgroundUploader final : public TextureUploader {
public:
    Result<Texture> upload(const RgbaImage& image, const TextureOptions&) override {
        return Texture(this, ++last_, image.width, image.height);
    }
    std::uint64_t start_upload(TextureUpload picture) override {
        started.push_back({++last_ticket_, std::move(picture)});
        return last_ticket_;
    }
    // Ends the oldest started upload, failing it when `error` is given.
    void finish_one(const char* error = nullptr) {
        auto [ticket, picture] = std::move(started.front());
        started.erase(started.begin());
        if (error) {
            done_.push_back({ticket, Error{error}});
        } else {
            levels_seen.push_back(picture.levels.size());
            done_.push_back({ticket, upload(picture.image, picture.options)});
        }
    }
    std::vector<FinishedUpload> take_finished_uploads() override { return std::exchange(done_, {}); }

    std::vector<std::pair<std::uint64_t, TextureUpload>> started;
    std::vector<std::size_t> levels_seen;

private:
    void release(std::uintptr_t) override {}
    std::vector<FinishedUpload> done_;
    std::uintptr_t last_ = 0;
};

class ViewIntake : public ::testing::Test {
protected:
    void SetUp() override { app_ = board_app_new(dir_.path(), clock_.clock()); }
    void send(const std::string& key, std::uint32_t side = 2) {
        app_.view_image_channel.sender().send(testing::job_reply(
            testing::view_reply(key, key, testing::solid_image(side, side, {5, 5, 5, 255}))));
    }
    int loaded() const {
        int n = 0;
        for (const auto& [key, state] : app_.view_textures) n += loaded_texture(state) ? 1 : 0;
        return n;
    }
    // One intake step as the frame runs it; true when it asked for another frame.
    bool intake(TextureUploader& uploader) {
        repaint_.clear();
        take_in_view_images(app_, uploader, repaint_.handle());
        return repaint_.deadline().has_value();
    }
    TempDir dir_;
    FakeClock clock_;
    RepaintScheduler repaint_{clock_.clock(), [] {}};
    // The uploaders outlive the textures in app_.
    BackgroundUploader background_;
    std::optional<TimedUploader> timed_;
    BoardApp app_;
};

TEST_F(ViewIntake, EachFrameTakesInRepliesOnlyWithinItsBudgetAndAsksForTheNext) {
    struct Case {
        double seconds_each;
        std::vector<int> loaded_after_each_frame;  // for 5 waiting replies
    };
    const double budget = std::chrono::duration<double>(kViewIntakeBudget).count();
    const Case cases[] = {
        {0.0, {5}},                              // free uploads: all in one frame
        {budget * 0.4, {3, 5}},                  // three fit (the third starts within the budget)
        {budget * 0.6, {2, 4, 5}},
        {budget * 3, {1, 2, 3, 4, 5}},           // one longer than the budget still goes, one a frame
    };
    for (const Case& c : cases) {
        SetUp();
        TimedUploader& uploader = timed_.emplace(clock_, c.seconds_each);
        for (int i = 0; i < 5; ++i) send("v" + std::to_string(i) + ".png");
        for (std::size_t f = 0; f < c.loaded_after_each_frame.size(); ++f) {
            const bool asked = intake(uploader);
            EXPECT_EQ(loaded(), c.loaded_after_each_frame[f]) << c.seconds_each << " frame " << f;
            // A frame that stopped for its budget with replies left asks for the next;
            // the last one does not.
            EXPECT_EQ(asked, f + 1 < c.loaded_after_each_frame.size()) << c.seconds_each << " frame " << f;
        }
        EXPECT_EQ(uploader.sizes.size(), 5u);
    }
}

TEST_F(ViewIntake, RepliesAreTakenInInTheOrderTheyCame) {
    TimedUploader& uploader = timed_.emplace(clock_, 1.0);  // one a frame
    send("a.png", 1);
    send("b.png", 2);
    send("c.png", 3);
    for (int f = 0; f < 3; ++f) (void)intake(uploader);
    ASSERT_EQ(uploader.sizes.size(), 3u);
    EXPECT_EQ(uploader.sizes[0].width, 1u);
    EXPECT_EQ(uploader.sizes[1].width, 2u);
    EXPECT_EQ(uploader.sizes[2].width, 3u);
}

TEST_F(ViewIntake, ABackgroundUploadKeepsTheViewPendingUntilItEnds) {
    BackgroundUploader& uploader = background_;
    ViewImage image{testing::solid_image(4, 2, {9, 9, 9, 255}), testing::solid_image(4, 2, {9, 9, 9, 255}),
                    mipmap_levels(testing::solid_image(4, 2, {9, 9, 9, 255})), nullptr};
    app_.view_image_channel.sender().send(testing::job_reply(ViewImageReply{"a.png", "a.png", std::move(image), nullptr, std::nullopt}));
    send("b.png");
    (void)intake(uploader);
    ASSERT_EQ(uploader.started.size(), 2u);
    EXPECT_TRUE(is_pending(app_.view_textures.at("a.png")));
    EXPECT_TRUE(is_pending(app_.view_textures.at("b.png")));
    EXPECT_TRUE(app_.view_images.contains("a.png"));  // the picker copy needs no upload
    uploader.finish_one();
    uploader.finish_one("out of texture memory");
    (void)intake(uploader);
    ASSERT_NE(loaded_texture(app_.view_textures.at("a.png")), nullptr);
    EXPECT_EQ(loaded_texture(app_.view_textures.at("a.png"))->width(), 4u);
    EXPECT_EQ(*failure_text(app_.view_textures.at("b.png")), "out of texture memory");
    ASSERT_EQ(uploader.levels_seen.size(), 1u);
    EXPECT_EQ(uploader.levels_seen[0], 2u);  // 2 x 1 and 1 x 1 travel with the picture
    EXPECT_TRUE(app_.view_uploads.empty());
}

TEST_F(ViewIntake, ALaterReplyReplacesALoadedViewOnlyOnceItsUploadEnds) {
    BackgroundUploader& uploader = background_;
    send("a.png", 2);
    (void)intake(uploader);
    uploader.finish_one();
    (void)intake(uploader);
    ASSERT_EQ(loaded_texture(app_.view_textures.at("a.png"))->width(), 2u);
    send("a.png", 3);
    (void)intake(uploader);
    EXPECT_EQ(loaded_texture(app_.view_textures.at("a.png"))->width(), 2u);  // still drawn meanwhile
    uploader.finish_one();
    (void)intake(uploader);
    EXPECT_EQ(loaded_texture(app_.view_textures.at("a.png"))->width(), 3u);
}

TEST_F(ViewIntake, TheMemoryOfAViewIsGivenBackWhenTheUploadEnds) {
    auto slots = std::make_shared<DecodeSlots>(2, 100);
    BackgroundUploader& uploader = background_;
    {
        DecodeSlots::Held held(*slots);
        held.reserve_memory(100);
        held.finish_work(100);
        app_.view_image_channel.sender().send(testing::job_reply(ViewImageReply{
            "a.png", "a.png", ViewImage{testing::solid_image(2, 2, {1, 2, 3, 255}), std::nullopt}, slots, std::move(held)}));
    }
    (void)intake(uploader);
    // The memory travels with the picture: a second job could not take in its own yet.
    std::atomic<bool> second{false};
    std::thread job([&] {
        DecodeSlots::Held next(*slots);
        next.reserve_memory(1);
        second = true;
    });
    const testing::Waited blocked = testing::wait_for("the second job waiting for memory", [&] { return slots->waiting() == 1; });
    ASSERT_TRUE(blocked) << blocked.message();
    EXPECT_FALSE(second.load());
    uploader.finish_one();  // the upload ends and lets go of what it kept
    job.join();
    EXPECT_TRUE(second.load());
}

}  // namespace
}  // namespace plume
