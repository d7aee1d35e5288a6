// Tagging, searching and spacing in the real program under Xvfb, done with xdotool as
// a user would; the results are read back from the board.json the program saves.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

#include "app/edit/editing.h"
#include "board/board_folder.h"
#include "board/board_json.h"
#include "headless.h"
#include "image/codec.h"
#include "window_fixture.h"
#include "x11_session.h"  // Xlib last: its macros clash with the names above

namespace plume {
namespace {

using namespace std::chrono_literals;
using Rgb3 = std::array<std::uint8_t, 3>;

using Picture = testing::SolidPicture;

// The horizontal runs of button colour on one row of the screen between x0 and x1, as
// (first x, last x); runs less than 4 pixels apart are one run.
std::vector<std::array<int, 2>> button_runs(const RgbaImage& screen, int y, int x0, int x1) {
    std::vector<std::array<int, 2>> runs;
    for (int x = std::max(x0, 0); x < std::min(x1, int(screen.width)); ++x) {
        const std::uint8_t* p = &screen.pixels[(std::size_t(y) * screen.width + std::size_t(x)) * 4];
        if (!(p[2] >= 90 && p[2] - p[0] >= 50)) continue;
        if (!runs.empty() && x - runs.back()[1] < 4) {
            runs.back()[1] = x;
        } else {
            runs.push_back({x, x});
        }
    }
    return runs;
}

class OrganizeWindow : public testing::ProgramWindowTest {
protected:
    OrganizeWindow() : ProgramWindowTest("organize") {}

    // Starts the program on a board of solid pictures at zoom 1 and waits until every
    // one shows; the pointer rests on the empty canvas and the window has the focus.
    void start(const std::vector<Picture>& pictures) {
        ASSERT_NO_FATAL_FAILURE(testing::save_solid_picture_board(board_, pictures));
        ASSERT_TRUE(launch()) << errors();
        const testing::Waited shown = pictures_shown(pictures);
        ASSERT_TRUE(shown) << shown.message() << "\n" << errors();
        XWindowAttributes attributes{};
        XGetWindowAttributes(x_.display(), window_, &attributes);
        window_size_ = {float(attributes.width), float(attributes.height)};
        move_to({window_size_.x - 40, 40});
        xdotool({"windowfocus", "--sync", std::to_string(window_)});
    }

    void move_to(Vec2 p) {
        xdotool({"mousemove", std::to_string(origin_[0] + int(std::lround(p.x))),
                 std::to_string(origin_[1] + int(std::lround(p.y)))});
    }
    // Each step of a click, a key or typing is taken in by a frame before the next.
    void click_at(Vec2 p, bool shift = false) {
        xdotool_then_frame({"mousemove", std::to_string(origin_[0] + int(std::lround(p.x))),
                            std::to_string(origin_[1] + int(std::lround(p.y)))});
        if (shift) xdotool_then_frame({"keydown", "shift"});
        xdotool_then_frame({"click", "1"});
        if (shift) xdotool_then_frame({"keyup", "shift"});
    }
    static bool near(const Rgb3& got, const Rgb3& want, int tolerance = 3) {
        return testing::near_rgb(got, want, tolerance);
    }
    // The saved item of picture `index` (picture i was given id i; clicks may change
    // the stacking order).
    static const Item* item_of(const Board& board, std::size_t index) {
        for (const Item& item : board.items) {
            if (item.id == index) return &item;
        }
        return nullptr;
    }

    Vec2 window_size_;
};

TEST_F(OrganizeWindow, TagTwoImagesThenFindThemAgain) {
    const std::vector<Picture> pictures = {
        {{100, 100}, {200, 150}, {220, 40, 40}},
        {{400, 120}, {200, 150}, {40, 200, 60}},
        {{750, 300}, {200, 150}, {40, 60, 220}},
    };
    start(pictures);
    click_at({200, 175});
    click_at({500, 195}, true);
    key("ctrl+t");
    type("Dark  Forest");
    key("Return");
    testing::keep_screenshot(x_, "organize-tags-open");
    key("Escape");
    const std::optional<Board> tagged = wait_for_saved("the two pictures tagged", [](const Board& b) {
        return b.items.size() == 3 && item_of(b, 0) && item_of(b, 1) && !item_of(b, 0)->tags.empty() &&
               !item_of(b, 1)->tags.empty();
    });
    ASSERT_TRUE(tagged) << errors();
    for (std::size_t i = 0; i < 3; ++i) {
        const Item* item = item_of(*tagged, i);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->tags, i < 2 ? std::vector<std::string>{"dark forest"} : std::vector<std::string>{}) << i;
    }

    // Clicking empty canvas clears the selection; the search finds the two again.
    click_at({window_size_.x - 60, window_size_.y - 140});
    key("ctrl+f");
    type("dar");
    const testing::Waited dimmed = testing::wait_for_pixel(
        "the unmatched picture dimmed", [&] { return window_pixel({850, 375}); },
        [&](const Rgb3& p) { return !near(p, pictures[2].color, 30); });
    EXPECT_TRUE(dimmed) << dimmed.message();
    testing::keep_screenshot(x_, "organize-search-dimmed");
    // The unmatched blue picture is dimmed, the matched red one is not.
    EXPECT_FALSE(near(window_pixel({850, 375}), pictures[2].color, 30));
    EXPECT_TRUE(near(window_pixel({200, 175}), pictures[0].color));
    key("Return");

    // The view fits the two found pictures in the canvas.
    BoardApp expected;
    expected.board.items = tagged->items;
    expected.selection = {0, 1};
    zoom_to_fit(expected, ScreenRect{{0, 0}, {window_size_.x, window_size_.y}});
    const View fitted = expected.board.view;
    const std::optional<Board> zoomed = wait_for_saved("the view fitted to the two found", [&](const Board& b) {
        return std::fabs(b.view.zoom - fitted.zoom) < 1e-4f && std::fabs(b.view.offset.x - fitted.offset.x) < 0.05f &&
               std::fabs(b.view.offset.y - fitted.offset.y) < 0.05f;
    });
    ASSERT_TRUE(zoomed) << "zoom " << fitted.zoom << " offset " << fitted.offset.x << ", " << fitted.offset.y;

    // The selection is exactly the two: B greys what is selected.
    key("b");
    const std::optional<Board> grey = wait_for_saved("the first picture grey", [](const Board& b) {
        return b.items.size() == 3 && item_of(b, 0) && item_of(b, 0)->grayscale;
    });
    ASSERT_TRUE(grey);
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(item_of(*grey, i));
        EXPECT_EQ(item_of(*grey, i)->grayscale, i < 2) << i;
    }
}

TEST_F(OrganizeWindow, AcrossOnTheToolbarSpacesThreeItemsEvenly) {
    const std::vector<Picture> pictures = {
        {{100, 100}, {100, 100}, {220, 40, 40}},
        {{180, 260}, {100, 100}, {40, 200, 60}},
        {{700, 150}, {100, 100}, {40, 60, 220}},
    };
    start(pictures);
    key("ctrl+a");
    // The toolbar's row of buttons: six to align, then "Across" and "Down".
    const int x0 = int(window_size_.x / 2) - 250;
    std::optional<std::array<int, 2>> across;
    const testing::Waited toolbar = testing::wait_for("the toolbar's eight buttons", [&](std::string& seen) {
        const RgbaImage screen = x_.screenshot();
        std::size_t most = 0;
        for (int y = int(window_size_.y) - 64; y < int(window_size_.y) - 10 && !across; ++y) {
            const auto runs = button_runs(screen, origin_[1] + y, origin_[0] + x0, origin_[0] + x0 + 700);
            if (runs.size() == 8) across = std::array<int, 2>{(runs[6][0] + runs[6][1]) / 2, y};
            most = std::max(most, runs.size());
        }
        seen = "at most " + std::to_string(most) + " buttons in a row";
        return across.has_value();
    }, {.interval = 50ms});
    ASSERT_TRUE(toolbar) << toolbar.message();
    testing::keep_screenshot(x_, "organize-toolbar");
    xdotool_then_frame({"mousemove", std::to_string((*across)[0]), std::to_string(origin_[1] + (*across)[1] + 3)});
    xdotool({"click", "1"});
    // Span 100 to 800, sizes 300: gaps of 200.
    const std::optional<Board> spaced = wait_for_saved("the second picture moved across", [](const Board& b) {
        return b.items.size() == 3 && item_of(b, 1) && item_of(b, 1)->pos.x != 180.0f;
    });
    ASSERT_TRUE(spaced) << errors();
    std::vector<float> xs, ys;
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(item_of(*spaced, i));
        xs.push_back(item_of(*spaced, i)->pos.x);
        ys.push_back(item_of(*spaced, i)->pos.y);
    }
    EXPECT_EQ(xs, (std::vector<float>{100, 400, 700}));
    EXPECT_EQ(ys, (std::vector<float>{100, 260, 150}));
}

}  // namespace
}  // namespace plume
