// The radial menu in the real program under Xvfb, driven with xdotool as a user
// would: hold Q, move the pointer, release Q or click.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>

#include "board/board_folder.h"
#include "board/board_json.h"
#include "headless.h"
#include "image/codec.h"
#include "window_fixture.h"
#include "x11_session.h"

namespace plume {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::TempDir;
using testing::XServer;
using Rgb3 = std::array<std::uint8_t, 3>;

constexpr Rgb3 kWedge{44, 46, 52};       // a wedge that is not hovered, opaque
constexpr Rgb3 kBackground{30, 31, 34};  // the canvas
// The hovered wedge, (66, 116, 185) at alpha 217 premultiplied, over the dark disc
// (black at alpha 150) over the canvas.
constexpr Rgb3 kHoveredWedge{68, 118, 187};

bool near(const Rgb3& got, const Rgb3& want, int tolerance = 4) {
    return testing::near_rgb(got, want, tolerance);
}

// The width the program gives a status message: proportional font, 15 points.
float status_text_width(std::string_view text) {
    UiFonts* fonts = nullptr;
    testing::shared_atlas(&fonts);
    ImFont* font = fonts->pick(FontFamily::Proportional, 15.0f);
    return font->CalcTextSizeA(15.0f, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

class RadialWindow : public testing::ProgramWindowTest {
protected:
    void SetUp() override {
        ProgramWindowTest::SetUp();
        if (HasFatalFailure()) return;
        // One picture in the top-left corner; the rest of the canvas is empty.
        Result<std::vector<std::uint8_t>> png = encode_png(testing::solid_image(200, 150, {220, 40, 40, 255}));
        ASSERT_TRUE(png);
        Result<std::string> name = store_imported_file(board_, *png, "png");
        ASSERT_TRUE(name);
        Board board;
        board.items.push_back(testing::image_item(board.next_id++, *name, picture_pos_, {200, 150}));
        ASSERT_TRUE(save_board_json(board_, board));

        ASSERT_TRUE(launch()) << errors();
        XWindowAttributes attributes{};
        ASSERT_TRUE(XGetWindowAttributes(x_.display(), window_, &attributes));
        size_ = {attributes.width, attributes.height};
        ASSERT_TRUE(wait_for_pixel(picture_pos_.x + 100, picture_pos_.y + 75, {220, 40, 40}, 10s)) << errors();
        xdotool({"mousemove", std::to_string(origin_[0] + size_[0] / 2), std::to_string(origin_[1] + size_[1] / 2)});
        xdotool({"windowfocus", "--sync", std::to_string(window_)});
    }
    // Set PLUME_SCREENSHOT_DIR to keep what the screen shows at a step.
    void keep_screenshot(const std::string& name) {
        if (const char* dir = std::getenv("PLUME_SCREENSHOT_DIR")) {
            (void)write_png(std::filesystem::path(dir) / name, x_.screenshot());
        }
    }

    // Moves the pointer to the window point (x, y).
    void move_to(float x, float y) {
        xdotool({"mousemove", std::to_string(origin_[0] + int(std::lround(x))),
                 std::to_string(origin_[1] + int(std::lround(y)))});
    }
    Rgb3 pixel(float x, float y) {
        return x_.pixel(origin_[0] + int(std::lround(x)), origin_[1] + int(std::lround(y)));
    }
    testing::Waited wait_for_pixel(float x, float y, const Rgb3& want, std::chrono::milliseconds timeout) {
        return testing::wait_for_colour(testing::point_text(x, y), [&] { return pixel(x, y); }, want, 4, timeout);
    }
    // The white text of the status message, drawn centred 24 points above the bottom:
    // its width from the first to the last bright column, and the number of gaps of 4
    // or more dark columns within it (the word spaces). A width of 0 when none shows.
    struct StatusInk {
        int width = 0;
        int word_gaps = 0;
    };
    StatusInk status_ink() {
        const RgbaImage shot = x_.screenshot();
        std::vector<int> column(std::size_t(size_[0]), 0);  // the brightest pixel, by its darkest channel
        for (int y = size_[1] - 24 - 18; y <= size_[1] - 24 + 1; ++y) {
            for (int x = 0; x < size_[0]; ++x) {
                const std::uint8_t* p = shot.at(std::uint32_t(origin_[0] + x), std::uint32_t(origin_[1] + y));
                column[std::size_t(x)] = std::max(column[std::size_t(x)], int(std::min({p[0], p[1], p[2]})));
            }
        }
        int left = -1;
        int right = -1;
        for (int x = 0; x < size_[0]; ++x) {
            if (column[std::size_t(x)] > 200) {
                if (left < 0) left = x;
                right = x;
            }
        }
        StatusInk ink;
        if (left < 0) return ink;
        ink.width = right - left + 1;
        int dark = 0;
        for (int x = left; x <= right; ++x) {
            if (column[std::size_t(x)] < 70) {
                ++dark;
            } else {
                ink.word_gaps += dark >= 4;
                dark = 0;
            }
        }
        return ink;
    }
    bool wait_for_status(const std::function<bool(const StatusInk&)>& ok, std::chrono::milliseconds timeout) {
        return bool(testing::wait_for("the status message", [&](std::string& seen) {
            const StatusInk ink = status_ink();
            seen = "status ink " + std::to_string(ink.width) + " wide with " + std::to_string(ink.word_gaps) + " word gaps";
            return ok(ink);
        }, {std::max(timeout, testing::wait_deadline())}));
    }
    ScreenPoint centre() const { return {float(size_[0]) / 2.0f, float(size_[1]) / 2.0f}; }
    std::optional<Board> close_and_load() {
        x_.request_close(window_);
        EXPECT_EQ(app_->wait_for_exit(testing::wait_deadline()), 0) << errors();
        LoadedBoard loaded = load_board(board_);
        if (loaded.outcome != LoadOutcome::Loaded) return std::nullopt;
        return loaded.board;
    }

    Vec2 picture_pos_{40, 40};
    std::array<int, 2> size_{};
};

// With nothing selected the web search refuses with its status message; its width
// tells it from the other actions' refusals ("Select images first" and the like).
TEST_F(RadialWindow, HoldingQMovingRightAndReleasingRunsTheWebSearch) {
    const ScreenPoint c = centre();
    ASSERT_EQ(status_ink().width, 0) << "a status message before the test";

    xdotool({"keydown", "q"});
    ASSERT_TRUE(wait_for_pixel(c.x, c.y - 50, kWedge, 5s)) << "Q did not open the menu";
    std::this_thread::sleep_for(700ms);  // long enough for the key to repeat
    move_to(c.x + 100, c.y);
    EXPECT_TRUE(wait_for_pixel(c.x + 108, c.y + 5, kHoveredWedge, 5s)) << "the right-hand wedge is not highlighted";
    // Beside its left wedge: off the ring, had the menu followed the pointer.
    EXPECT_TRUE(near(pixel(c.x - 105, c.y + 10), kWedge)) << "the menu moved with the pointer or a repeat";
    keep_screenshot("radial-open.png");
    xdotool({"keyup", "q"});

    EXPECT_TRUE(wait_for_pixel(c.x, c.y - 50, kBackground, 5s)) << "the menu stayed open";
    // The refusal of the find-more actions, told apart from the menu's other refusals
    // ("Select images to extract colors from", "Select images first", "Select one image
    // to crop") by its width and its seven word spaces.
    const std::string_view refusal = "Select an image to find more like it";
    StatusInk ink;
    EXPECT_TRUE(wait_for_status([&](const StatusInk& seen) { return (ink = seen).width > 0; }, 5s))
        << "no status message";
    EXPECT_NEAR(float(ink.width), status_text_width(refusal), 6.0f);
    EXPECT_EQ(ink.word_gaps, 7);
    keep_screenshot("radial-find-more-refusal.png");
    EXPECT_EQ(close_and_load().value_or(Board{}).items.size(), 1u);
}

// Q over the unselected picture selects it; a right-button press at the lower left
// while Q is held runs the guide on it (saved in board.json) and starts no pan.
TEST_F(RadialWindow, ARightClickOnAWedgeRunsItWithoutPanning) {
    // The menu's upper wedges lie over the picture, its lower-left wedge beside it.
    const ScreenPoint c{picture_pos_.x + 150, picture_pos_.y + 130};
    const ScreenPoint over_picture{c.x + 20, c.y - 40};
    move_to(c.x, c.y);
    xdotool({"keydown", "q"});
    ASSERT_TRUE(wait_for_pixel(over_picture.x, over_picture.y, kWedge, 5s)) << "Q did not open the menu";
    const ScreenPoint lower_left{c.x - 60, c.y + 60};
    move_to(lower_left.x, lower_left.y);
    EXPECT_TRUE(wait_for_pixel(c.x - 74, c.y + 74, kHoveredWedge, 5s)) << "the lower-left wedge is not highlighted";
    xdotool({"mousedown", "3"});
    EXPECT_TRUE(wait_for_pixel(over_picture.x, over_picture.y, {220, 40, 40}, 5s)) << "the press did not close the menu";
    // A pan, had the press started one; each step taken in by a frame of its own.
    xdotool_then_frame({"mousemove", std::to_string(origin_[0] + int(std::lround(lower_left.x + 200))),
                        std::to_string(origin_[1] + int(std::lround(lower_left.y + 150)))});
    xdotool_then_frame({"mouseup", "3"});
    xdotool_then_frame({"keyup", "q"});  // the menu is closed: nothing more runs

    std::optional<Board> saved = close_and_load();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->items.size(), 1u);
    EXPECT_EQ(saved->items[0].guide, Guide::Thirds);
    EXPECT_EQ(saved->view.offset, (Vec2{0, 0})) << "the press panned the view";
}

}  // namespace
}  // namespace plume
