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
using Rgb3 = std::array<std::uint8_t, 3>;

using Picture = testing::SolidPicture;

class PointerRealWindow : public testing::ProgramWindowTest {
protected:
    PointerRealWindow() : ProgramWindowTest("pointer") {}


    // Starts the program on a board of solid pictures at zoom 1 and waits until every
    // one shows; the window has the keyboard focus.
    void start(const std::vector<Picture>& pictures) {
        ASSERT_NO_FATAL_FAILURE(testing::save_solid_picture_board(board_, pictures));
        ASSERT_TRUE(launch()) << errors();
        ASSERT_TRUE(wait_for(
            [&] {
                for (const Picture& p : pictures) {
                    if (!near(pixel({p.pos.x + p.size.x / 2, p.pos.y + p.size.y / 2}), p.color)) return false;
                }
                return true;
            },
            10s))
            << errors();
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

    Rgb3 pixel(Vec2 p) { return x_.pixel(origin_[0] + int(p.x), origin_[1] + int(p.y)); }
    static bool near(const Rgb3& got, const Rgb3& want, int tolerance = 3) {
        return testing::near_rgb(got, want, tolerance);
    }
    static bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        return testing::wait_until(done, timeout);
    }
    // Waits until the saved board satisfies `ok` (the autosave follows a change shortly).
    std::optional<Board> wait_for_saved(const std::function<bool(const Board&)>& ok) {
        std::optional<Board> found;
        wait_for(
            [&] {
                LoadedBoard loaded = load_board(board_);
                if (loaded.outcome == LoadOutcome::Loaded) found = std::move(loaded.board);
                return found && ok(*found);
            },
            10s);
        return found && ok(*found) ? found : std::nullopt;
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
    Vec2 last = right.pos;
    const std::optional<Board> board = wait_for_saved([&](const Board& saved) {
        if (saved.items.size() == 2) last = saved.items[1].pos;
        return last == Vec2{300, 100};  // exactly against the red picture
    });
    ASSERT_TRUE(board) << "last saved at " << last.x << ", " << last.y << "\n" << errors();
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
    const std::optional<Board> board = wait_for_saved([](const Board& saved) { return saved.items.size() == 1; });
    ASSERT_TRUE(board) << errors();
    EXPECT_EQ(board->items[0].pos, kept.pos);
}

}  // namespace
}  // namespace plume
