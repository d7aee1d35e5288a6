// The view-texture cache as the painter uses it: states, no second request, no retry,
// culling, and the picker copies.
#include <gtest/gtest.h>

#include "app/core/board_switch.h"
#include "app/jobs/view_textures.h"
#include "headless.h"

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
    ASSERT_TRUE(app_.view_images.contains("a.png"));  // the plain view's picker copy
    EXPECT_EQ(app_.view_images.at("a.png").width, 40u);
}

TEST_F(ViewTextures, APendingViewIsRequestedOnce) {
    testing::put_png(dir_.path(), "a.png", testing::solid_image(8, 8, {1, 2, 3, 255}));
    const TextureState& first = request_view_texture(app_, headless_.repaint(), "a.png", ViewMode::Plain);
    const TextureState& second = request_view_texture(app_, headless_.repaint(), "a.png", ViewMode::Plain);
    EXPECT_EQ(&first, &second);
    EXPECT_TRUE(is_pending(second));
    ASSERT_TRUE(headless_.frames_until(app_, [&] { return settled("a.png"); }));
    for (int i = 0; i < 20; ++i) {  // a second job would have replied by now
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        headless_.frame(app_);
    }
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
    for (int i = 0; i < 20; ++i) {
        headless_.frame(app_);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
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
    for (int i = 0; i < 20; ++i) {  // a job would have replied by now
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        headless_.frame(app_);
    }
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

TEST_F(ViewTextures, AReplyForAnEmptiedCacheIsStoredAllTheSame) {
    app_.view_image_channel.sender().send(
        testing::view_reply("b.png#gray", "b.png", testing::solid_image(2, 2, {5, 5, 5, 255})));
    headless_.frame(app_);
    EXPECT_NE(loaded_texture(app_.view_textures.at("b.png#gray")), nullptr);
    EXPECT_FALSE(app_.view_images.contains("b.png"));  // only the plain view has a copy
}

TEST_F(ViewTextures, AnUploadThatFailsLeavesTheViewFailed) {
    headless_.uploader.fail = true;
    app_.view_image_channel.sender().send(
        testing::view_reply("c.png", "c.png", testing::solid_image(2, 2, {5, 5, 5, 255})));
    headless_.frame(app_);
    EXPECT_EQ(*failure_text(app_.view_textures.at("c.png")), "out of texture memory");
}

TEST_F(ViewTextures, TexturesAreFreedWhenASwitchEmptiesTheCache) {
    app_.view_image_channel.sender().send(
        testing::view_reply("c.png", "c.png", testing::solid_image(2, 2, {5, 5, 5, 255})));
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

}  // namespace
}  // namespace plume
