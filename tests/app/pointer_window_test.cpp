// Pointer gestures in the real program under Xvfb, made with xdotool as a user would:
// a drag that snaps one picture onto another, and a box selection that is then
// deleted. The results are read back from the board.json the program saves.
#include <gtest/gtest.h>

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

using Picture = testing::SolidPicture;

class PointerRealWindow : public testing::ProgramWindowTest {
protected:
    PointerRealWindow() : ProgramWindowTest("pointer") {}


    // Starts the program on a board of solid pictures at zoom 1 and waits until every
    // one shows; the window has the keyboard focus.
    void start(const std::vector<Picture>& pictures) {
        ASSERT_NO_FATAL_FAILURE(testing::save_solid_picture_board(board_, pictures));
        ASSERT_TRUE(launch()) << errors();
        const testing::Waited shown = pictures_shown(pictures);
        ASSERT_TRUE(shown) << shown.message() << "\n" << errors();
        move_to({1200, 760});
        xdotool({"windowfocus", "--sync", std::to_string(window_)});
    }

    void move_to(Vec2 p) {
        xdotool({"mousemove", std::to_string(origin_[0] + int(std::lround(p.x))),
                 std::to_string(origin_[1] + int(std::lround(p.y)))});
    }
    // Presses the primary button at `from`, moves to `to` in `steps` steps, each taken
    // in by a frame before the next, and releases there.
    void drag(Vec2 from, Vec2 to, int steps = 12) {
        move_then_frame(from);
        // The frame of the press does not move what it grabbed: give it one of its own.
        xdotool_then_frame({"mousedown", "1"});
        for (int i = 1; i <= steps; ++i) {
            const float t = float(i) / float(steps);
            move_then_frame({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
        }
        xdotool({"mouseup", "1"});
    }
    void move_then_frame(Vec2 p) {
        xdotool_then_frame({"mousemove", std::to_string(origin_[0] + int(std::lround(p.x))),
                            std::to_string(origin_[1] + int(std::lround(p.y)))});
    }
    void key(const std::string& keys) { xdotool({"key", "--window", std::to_string(window_), keys}); }

    // Whether the picture shows the selection's outline, just outside its left edge.
    bool outlined(const Picture& p) {
        return testing::near_rgb(window_pixel({p.pos.x - 1, p.pos.y + p.size.y / 2}), {90, 160, 255}, 24);
    }
    // Waits until the saved board satisfies `ok`; a failure says what the board held
    // last and which of `shown` were selected.
    std::optional<Board> wait_for_saved(const std::function<bool(const Board&)>& ok,
                                        const std::vector<Picture>& shown) {
        return ProgramWindowTest::wait_for_saved("the saved board", ok, {.also_seen = [&] {
            std::string selected = "selected on the screen:";
            for (std::size_t i = 0; i < shown.size(); ++i) {
                if (outlined(shown[i])) selected += " picture " + std::to_string(i + 1);
            }
            return selected;
        }});
    }
};

TEST_F(PointerRealWindow, AnImageDraggedNextToAnotherSnapsOntoItsEdges) {
    const Picture left{{100, 100}, {200, 150}, {220, 40, 40}};
    const Picture right{{600, 130}, {200, 150}, {40, 200, 60}};
    start({left, right});
    // Its left edge ends 4 points right of the red picture's right edge, its top edge
    // 5 points below the red one's top: both within the 7 points that snap.
    const Vec2 grip{700, 200};
    drag(grip, {grip.x - 296, grip.y - 25});
    // An autosave may catch the drag on its way: wait for the place it ends at.
    const std::optional<Board> board = wait_for_saved(
        [&](const Board& saved) {
            return saved.items.size() == 2 && saved.items[1].pos == Vec2{300, 100};  // exactly against the red picture
        },
        {left, right});
    ASSERT_TRUE(board) << errors();
    EXPECT_EQ(board->items[0].pos, left.pos);
    EXPECT_EQ(board->items[1].size, right.size);
}

TEST_F(PointerRealWindow, ABoxAroundTwoPicturesSelectsThemForTheDeleteKey) {
    const Picture a{{100, 100}, {150, 100}, {220, 40, 40}};
    const Picture b{{300, 160}, {150, 100}, {40, 200, 60}};
    const Picture kept{{700, 300}, {150, 100}, {40, 60, 220}};
    start({a, b, kept});
    drag({60, 60}, {480, 300});  // from the empty board around the first two
    key("Delete");
    const std::optional<Board> board =
        wait_for_saved([](const Board& saved) { return saved.items.size() == 1; }, {a, b, kept});
    ASSERT_TRUE(board) << errors();
    EXPECT_EQ(board->items[0].pos, kept.pos);
}

}  // namespace
}  // namespace plume
