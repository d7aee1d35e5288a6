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
        const testing::Waited shown = testing::wait_for("every picture shown", [&](std::string& seen) {
            for (std::size_t i = 0; i < pictures.size(); ++i) {
                const Picture& p = pictures[i];
                const Rgb3 got = pixel({p.pos.x + p.size.x / 2, p.pos.y + p.size.y / 2});
                if (!near(got, p.color)) {
                    seen = "picture " + std::to_string(i + 1) + "'s centre is " + testing::rgb_text(got);
                    return false;
                }
            }
            return true;
        });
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

    Rgb3 pixel(Vec2 p) { return x_.pixel(origin_[0] + int(p.x), origin_[1] + int(p.y)); }
    static bool near(const Rgb3& got, const Rgb3& want, int tolerance = 3) {
        return testing::near_rgb(got, want, tolerance);
    }
    // Whether the picture shows the selection's outline, just outside its left edge.
    bool outlined(const Picture& p) { return near(pixel({p.pos.x - 1, p.pos.y + p.size.y / 2}), {90, 160, 255}, 24); }
    // Waits until the saved board satisfies `ok` (the autosave follows a change shortly);
    // a failure says what the board held last and which of `shown` were selected.
    std::optional<Board> wait_for_saved(const std::function<bool(const Board&)>& ok,
                                        const std::vector<Picture>& shown) {
        std::optional<Board> found;
        const testing::Waited saved = testing::wait_for("the saved board", [&](std::string& seen) {
            LoadedBoard loaded = load_board(board_);
            if (loaded.outcome == LoadOutcome::Loaded) found = std::move(loaded.board);
            if (found && ok(*found)) return true;
            seen = found ? std::to_string(found->items.size()) + " items saved:" : "no board saved";
            if (found) {
                for (const Item& item : found->items) {
                    seen += " (" + std::to_string(int(item.pos.x)) + ", " + std::to_string(int(item.pos.y)) + ")";
                }
            }
            seen += "; selected on the screen:";
            for (std::size_t i = 0; i < shown.size(); ++i) {
                if (outlined(shown[i])) seen += " picture " + std::to_string(i + 1);
            }
            return false;
        });
        EXPECT_TRUE(saved) << saved.message();
        return saved ? found : std::nullopt;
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
