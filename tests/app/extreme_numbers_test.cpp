// Boards whose numbers lie at the ends of what board.json can hold: each one is drawn
// (with the guides, the grid, the badges and a hovering pointer), fitted with Home and
// F, and exported, and each of these finishes. The work runs in a child process with
// a deadline, so a loop that never ends fails the test instead of hanging the run.
#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <string>
#include <vector>

#include "app/core/app_update.h"
#include "board/look.h"
#include "export/export_job.h"
#include "headless.h"
#include "support/bounded_call.h"

namespace plume {
namespace {

using testing::FakeClock;
using testing::Headless;
using testing::TempDir;

// kHuge sits just under the largest finite float, so adding two of them (a position plus a size,
// say) gives infinity, while -kHuge + kHuge gives exactly 0.
constexpr float kHuge = 3.4e38f;

// Holds the pointer at `at` and carries two events for `key` that differ only in their second
// field (true, then false), so the key goes down and up within this one frame.
FrameInput hover_key(Key key, ScreenPoint at) {
    FrameInput input;
    input.pointer = at;
    input.events = {KeyEvent{key, true, false, {}}, KeyEvent{key, false, false, {}}};
    return input;
}

// One board to try: `name` labels both the trace and the bounded call, and `view` and `items`
// replace the fresh app's own.
struct ExtremeCase {
    const char* name;
    View view;
    std::vector<Item> items;
};

// Always id 1 and tagged, so the test's selection of ids 1 to 3 takes it in and its tag badge is
// drawn.
Item note_at(Vec2 pos, Vec2 size) {
    Item item = testing::note_item(1, "note");
    item.pos = pos;
    item.size = size;
    item.tags = {"tag"};
    return item;
}

// An image item turned into a frame, with an empty file name; the cases give it id 3 so it is
// selected too.
Item frame_at(std::uint64_t id, Vec2 pos, Vec2 size) {
    Item item = testing::image_item(id, "", pos, size);
    item.kind = kind::Frame{"frame"};
    return item;
}

// The shared image (id 2) has the thirds guide and a tag so the guide and badge drawing run. The
// cases with their own image build it from `image`, except "a tiny image far away", whose image is
// plain. In "items at both ends" the note's right edge is kHuge + kHuge, which overflows to
// infinity.
std::vector<ExtremeCase> extreme_cases() {
    Item image = testing::image_item(2, "red.png", {0, 0}, {100, 80});
    image.guide = Guide::Thirds;
    image.tags = {"tag"};
    return {
        {"offset 1e30", View{{1e30f, 1e30f}, 1.0f}, {image}},
        {"offset -1e30", View{{-1e30f, -1e30f}, 1.0f}, {image}},
        {"offset 3.4e38", View{{kHuge, kHuge}, 1.0f}, {image}},
        {"offset -3.4e38", View{{-kHuge, kHuge}, 1.0f}, {image}},
        {"offset 1e30 at zoom 50", View{{1e30f, -1e30f}, 50.0f}, {image}},
        {"offset 1e30 at zoom 0.02", View{{1e30f, -1e30f}, 0.02f}, {image}},
        {"the largest zoom", View{{0, 0}, FLT_MAX}, {image}},
        {"the smallest zoom", View{{0, 0}, FLT_MIN}, {image}},
        {"a zero zoom", View{{0, 0}, 0.0f}, {image}},
        {"a negative zoom", View{{0, 0}, -2.0f}, {image}},
        {"a note at (3.4e38, -3.4e38)", View{}, {note_at({kHuge, -kHuge}, {260, 47.4f}), image}},
        {"a note at (-3.4e38, 3.4e38)", View{}, {note_at({-kHuge, kHuge}, {260, 47.4f}), image}},
        {"a huge note", View{}, {note_at({0, 0}, {kHuge, kHuge}), image}},
        {"a huge frame", View{}, {frame_at(3, {-kHuge, -kHuge}, {kHuge, kHuge}), image}},
        {"a tiny note", View{}, {note_at({1e-30f, 1e-30f}, {1e-30f, 1e-30f}), image}},
        {"a tiny image far away", View{{1e30f, 1e30f}, 0.02f},
         {testing::image_item(2, "red.png", {-1e30f, 1e30f}, {1e-30f, 1e-30f})}},
        {"a huge image", View{{0, 0}, 50.0f}, {[&] {
             // A copy keeps the guide and tag; at -kHuge with size kHuge its right edge is -kHuge
             // + kHuge = 0, so it spans the whole negative half of the range.
             Item huge = image;
             huge.pos = {-kHuge, -kHuge};
             huge.size = {kHuge, kHuge};
             return huge;
         }()}},
        {"items at both ends", View{{kHuge, -kHuge}, FLT_MAX},
         {note_at({kHuge, kHuge}, {kHuge, kHuge}), frame_at(3, {-kHuge, -kHuge}, {1, 1}), image}},
    };
}

// Every test gets its own board folder, holding an 8 x 8 red.png that the image items name.
class ExtremeNumbers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing::private_board_folder(dir_.path(), board_dir_));
        testing::put_png(board_dir_, "red.png", testing::solid_image(8, 8, {200, 30, 30, 255}));
    }
    TempDir dir_;
    std::filesystem::path board_dir_;
};

// Each case runs on its own thread with a 20 second deadline, and "drawn" comes back only if every
// frame of the sequence returns.
TEST_F(ExtremeNumbers, EveryBoardIsDrawnFittedAndSelectedWithinTheDeadline) {
    for (const ExtremeCase& c : extreme_cases()) {
        SCOPED_TRACE(c.name);
        const std::string got = testing::run_bounded_on_thread(
            c.name, [&] {
                // A new clock, headless driver and app for each case, so nothing one board leaves
                // behind reaches the next.
                FakeClock clock;
                Headless headless(clock);
                BoardApp app = board_app_new(board_dir_, clock.clock());
                app.board.items = c.items;
                // Above every id the cases use (1, 2 and 3), so any item the app adds gets a new
                // id.
                app.board.next_id = 10;
                app.board.view = c.view;
                // Turned on so that its drawing also runs over each extreme view.
                app.show_help = true;
                const ScreenPoint middle{640, 400};
                FrameInput hovering;
                hovering.pointer = middle;
                headless.frame(app, hovering);
                // Ids 1 to 3 are inserted even when a case has no item with that id.
                for (const std::uint64_t id : {std::uint64_t(1), std::uint64_t(2), std::uint64_t(3)}) {
                    app.selection.insert(id);
                }
                headless.frame(app, hovering);
                // Each key frame is followed by a plain hovering frame, so the view the key
                // produced is drawn once more.
                headless.frame(app, hover_key(Key::Home, middle));  // zoom to fit
                headless.frame(app, hovering);
                headless.frame(app, hover_key(Key::F, middle));
                headless.frame(app, hovering);
                // A drag of the selection, which snaps against the other items' edges.
                FrameInput press = hovering;
                press.events = {PointerButtonEvent{PointerButton::Primary, true, middle, {}}};
                headless.frame(app, press);
                FrameInput drag;
                drag.pointer = ScreenPoint{700, 450};
                // The primary button stays down while the pointer moves from (640, 400) to (700,
                // 450), a drag of 60 by 50 pixels.
                drag.buttons_down[0] = true;
                headless.frame(app, drag);
                FrameInput release = drag;
                release.buttons_down[0] = false;
                release.events = {PointerButtonEvent{PointerButton::Primary, false, *drag.pointer, {}}};
                headless.frame(app, release);
                headless.frame(app, hovering);
                return std::string("drawn");
            },
            std::chrono::seconds(20));
        // EXPECT rather than ASSERT, so a case that does not give "drawn" fails and the loop still
        // tries the rest.
        EXPECT_EQ(got, "drawn");
    }
}

// Export takes only the items and the images folder, with no view or app, and gets a 60 second
// deadline.
TEST_F(ExtremeNumbers, EveryBoardIsExportedOrRefusedWithinTheDeadline) {
    for (const ExtremeCase& c : extreme_cases()) {
        SCOPED_TRACE(c.name);
        const std::string got = testing::run_bounded_on_thread(
            c.name, [&] {
                Result<RgbaImage> picture = render_export(c.items, board_dir_ / "images", Watermark{});
                // A picture is reported as "WxH" and a refusal as "refused: " plus its error, so
                // either outcome is a finished export.
                return picture ? std::to_string(picture->width) + "x" + std::to_string(picture->height)
                               : "refused: " + picture.error();
            },
            std::chrono::seconds(60));
        // Only finishing is checked: no size, and no choice between picture and refusal, is
        // required.
        EXPECT_FALSE(got.empty());
    }
}

}  // namespace
}  // namespace plume
