// The pointer side of the canvas, run through the real frame with made-up input: wheel
// zoom, clicks and drags on items, snapping, the corner handle, box selection, crop
// drags, double-clicks, and which presses belong to the canvas at all.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/canvas/pointer.h"
#include "app/canvas/snapping.h"
#include "app/edit/editing.h"
#include "app/geometry/item_geometry.h"
#include "board/user_folders.h"
#include "headless.h"

namespace plume {
namespace {

using testing::image_item;
using testing::note_item;

constexpr ScreenRect kCanvas{{0, 0}, {1280, 800}};  // the headless frame's canvas

Item image(std::uint64_t id, Vec2 pos, Vec2 size = {100, 100}) {
    return image_item(id, "0123456789abcdef.png", pos, size);
}

Item frame_item(std::uint64_t id, Vec2 pos, Vec2 size) {
    Item item;
    item.id = id;
    item.pos = pos;
    item.size = size;
    item.kind = kind::Frame{"Frame"};
    return item;
}

std::vector<std::uint64_t> ids_of(const std::vector<Item>& items) {
    std::vector<std::uint64_t> ids;
    for (const Item& item : items) ids.push_back(item.id);
    return ids;
}

bool finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

Modifiers shift() { return {.shift = true}; }
Modifiers alt() { return {.alt = true}; }

class Pointer : public ::testing::Test {
protected:
    void SetUp() override {
        testing::use_private_home(dir_.path());
        ASSERT_TRUE(ensure_images_folder(dir_ / "board"));
        app = board_app_new(dir_ / "board", clock_.clock());
        app.show_help = false;
    }

    // Items go onto the board; ids of `selected` become the selection.
    void board(std::vector<Item> items, Selection selected = {}, View view = {}) {
        app.board.items = std::move(items);
        app.selection = std::move(selected);
        app.board.view = view;
        app.undo_stack.clear();
        app.redo_stack.clear();
        app.crop_item.reset();
        std::uint64_t next = 0;
        for (const Item& item : app.board.items) next = std::max(next, item.id + 1);
        app.board.next_id = next;
    }
    Item& item(std::uint64_t id) { return *find_item(app.board, id); }

    // One frame with the pointer at `p`, moved there from where the last frame left it.
    FrameInput input_at(ScreenPoint p) {
        FrameInput input;
        input.pointer = p;
        input.pointer_delta = p - last_;
        input.buttons_down = held_;
        input.modifiers = modifiers;
        last_ = p;
        return input;
    }
    void frame(const FrameInput& input) { headless_.frame(app, input); }
    void move_to(ScreenPoint p) { frame(input_at(p)); }
    void button(ScreenPoint p, bool pressed, PointerButton b = PointerButton::Primary) {
        FrameInput input = input_at(p);
        held_[std::size_t(b)] = pressed;
        input.buttons_down = held_;
        input.events.emplace_back(PointerButtonEvent{b, pressed, p, modifiers});
        frame(input);
    }
    void press(ScreenPoint p, PointerButton b = PointerButton::Primary) { button(p, true, b); }
    void release(ScreenPoint p, PointerButton b = PointerButton::Primary) { button(p, false, b); }
    void click(ScreenPoint p) {
        press(p);
        release(p);
    }
    // Press at `from`, move to `to` in one frame, release there.
    void drag(ScreenPoint from, ScreenPoint to) {
        press(from);
        move_to(to);
        release(to);
    }
    void scroll(ScreenPoint at, float points) {
        FrameInput input = input_at(at);
        input.scroll = {0, points};
        frame(input);
    }

    Modifiers modifiers;
    BoardApp app;

private:
    testing::TempDir dir_;
    testing::FakeClock clock_;
    testing::Headless headless_{clock_};
    ScreenPoint last_;
    std::array<bool, kPointerButtonCount> held_{};
};

// ---- zoom ---------------------------------------------------------------------------------

TEST_F(Pointer, TheWheelZoomsAroundThePointerWithinItsLimits) {
    struct Case {
        float zoom;
        float scroll;
        float expected;
    };
    const Case cases[] = {
        {1.0f, 120.0f, std::exp(0.3f)},       // 120 points: e^0.3, about 1.35
        {1.0f, 50.0f, std::exp(0.125f)},      // one notch of a wheel
        {1.0f, -120.0f, std::exp(-0.3f)},     // scrolling down zooms out
        {49.0f, 400.0f, 50.0f},               // stops at 50
        {0.03f, -4000.0f, 0.02f},             // never below 0.02
        {0.02f, -50.0f, 0.02f},               // already at the limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.scroll) + " at zoom " + ::testing::PrintToString(c.zoom));
        board({}, {}, View{{100, 50}, c.zoom});
        const ScreenPoint at{400, 300};
        const Vec2 under{(at.x - 100) / c.zoom, (at.y - 50) / c.zoom};
        scroll(at, c.scroll);
        const View& v = app.board.view;
        EXPECT_NEAR(v.zoom, c.expected, c.expected * 1e-5f);
        EXPECT_NEAR(v.offset.x + under.x * v.zoom, at.x, 0.01f);  // the board point stays under the pointer
        EXPECT_NEAR(v.offset.y + under.y * v.zoom, at.y, 0.01f);
        EXPECT_TRUE(app.undo_stack.empty());
    }
}

TEST_F(Pointer, NoScrollOrAPointerOffTheCanvasLeavesTheViewAlone) {
    board({}, {}, View{{10, 20}, 2.0f});
    app.dirty_since.reset();
    scroll({400, 300}, 0.0f);
    FrameInput outside;  // no hover position
    outside.scroll = {0, 120};
    frame(outside);
    EXPECT_EQ(app.board.view, (View{{10, 20}, 2.0f}));
    EXPECT_FALSE(app.dirty_since);
}

TEST(PointerZoom, TheDeadBandAndViewsThatCannotZoomChangeNothing) {
    const View view{{0, 0}, 1.0f};
    EXPECT_FALSE(zoomed_view(view, {10, 10}, 1.0f + 1.0e-7f));  // within 2^-23
    EXPECT_TRUE(zoomed_view(view, {10, 10}, 1.0f + 2.4e-7f));
    EXPECT_FALSE(zoomed_view(View{{0, 0}, 0.0f}, {10, 10}, 2.0f));  // a hand-edited zoom of 0
    EXPECT_FALSE(zoomed_view(view, {10, 10}, std::nanf("")));
}

// ---- clicks and moves -----------------------------------------------------------------------

TEST_F(Pointer, AClickWithoutMovementSelectsTheItemAloneLeavesNoUndoStepAndRaisesIt) {
    board({image(1, {0, 0}), image(2, {300, 0}), image(3, {600, 0})}, {1, 2, 3});
    click({50, 50});
    EXPECT_TRUE(app.undo_stack.empty());
    EXPECT_EQ(app.selection, (Selection{1}));
    EXPECT_EQ(ids_of(app.board.items), (std::vector<std::uint64_t>{1, 2, 3}));  // raised with the group, kept
    click({350, 50});  // now a click on an item of a lone selection raises it
    EXPECT_EQ(ids_of(app.board.items), (std::vector<std::uint64_t>{1, 3, 2}));
    EXPECT_EQ(app.selection, (Selection{2}));
    EXPECT_TRUE(app.undo_stack.empty());
    EXPECT_EQ(item(2).pos, (Vec2{300, 0}));
}

TEST_F(Pointer, ShiftClickRemovesASelectedItemAndTheOthersStillMove) {
    board({image(1, {0, 0}), image(2, {300, 0}), image(3, {600, 0})}, {1, 2, 3});
    modifiers = shift();
    press({350, 50});
    EXPECT_EQ(app.selection, (Selection{1, 3}));
    modifiers = Modifiers{.alt = true, .shift = true};  // exactly by the pointer
    move_to({390, 70});
    release({390, 70});
    EXPECT_EQ(item(1).pos, (Vec2{40, 20}));
    EXPECT_EQ(item(3).pos, (Vec2{640, 20}));
    EXPECT_EQ(item(2).pos, (Vec2{300, 0}));
    EXPECT_EQ(app.undo_stack.size(), 1u);  // the drag is one undo step
    modifiers = shift();
    click({350, 50});  // Shift+click adds it back
    EXPECT_EQ(app.selection, (Selection{1, 2, 3}));
}

TEST_F(Pointer, DraggingAFrameCarriesWhatLiesInsideItExceptLockedItems) {
    Item locked = image(3, {250, 100});
    locked.locked = true;
    Item note = note_item(2);
    note.pos = {20, 100};
    board({frame_item(1, {0, 0}, {400, 300}), note, locked, image(4, {500, 0})}, {1});
    const Vec2 note_start = item(2).pos;
    modifiers = alt();
    drag({100, 10}, {160, 50});  // by the title bar
    EXPECT_EQ(item(1).pos, (Vec2{60, 40}));
    EXPECT_EQ(item(2).pos, (Vec2{note_start.x + 60, note_start.y + 40}));
    EXPECT_EQ(item(3).pos, (Vec2{250, 100}));
    EXPECT_EQ(item(4).pos, (Vec2{500, 0}));
}

TEST_F(Pointer, ASelectedPinnedItemFollowsThePointerUnsnapped) {
    Item pinned = image(2, {0, 0});
    pinned.pinned = PinnedRect{600, 400, 100, 100};
    board({image(1, {0, 0}), pinned, image(3, {133, 403})}, {1, 2});
    drag({50, 50}, {80, 50});
    // The unpinned item snaps its right edge onto image 3's left edge (3 points away),
    // the pinned one moves by the pointer's 30 points exactly and is no target.
    EXPECT_EQ(item(1).pos, (Vec2{33, 0}));
    EXPECT_EQ(item(2).pinned, (PinnedRect{630, 400, 100, 100}));
}

TEST_F(Pointer, PanningMovesTheViewWithOtherButtonsOrSpace) {
    board({image(1, {0, 0})}, {}, View{{0, 0}, 2.0f});
    press({500, 500}, PointerButton::Secondary);
    move_to({520, 490});
    release({520, 490}, PointerButton::Secondary);
    EXPECT_EQ(app.board.view.offset, (Vec2{20, -10}));

    FrameInput space = input_at({520, 490});
    space.events.emplace_back(KeyEvent{Key::Space, true, false, {}});
    frame(space);
    press({50, 50});  // on the image, but Space is held
    move_to({60, 60});
    release({60, 60});
    EXPECT_EQ(app.board.view.offset, (Vec2{30, 0}));
    EXPECT_EQ(item(1).pos, (Vec2{0, 0}));
    EXPECT_TRUE(app.undo_stack.empty());
}

TEST_F(Pointer, AViewOfZoomZeroMovesNothingToInfinity) {
    board({image(1, {0, 0})}, {1}, View{{100, 100}, 0.0f});  // a hand-edited board
    press({100, 100});
    move_to({150, 120});
    release({150, 120});
    EXPECT_TRUE(finite(item(1).pos));
    EXPECT_TRUE(finite(app.board.view.offset));
}

// ---- snapping ---------------------------------------------------------------------------------

// The target T spans (0, 0) to (100, 100); the moved item M starts at (300, 300), far
// from every line of T vertically.
class Snapping : public Pointer {
protected:
    void SetUp() override {
        Pointer::SetUp();
        board({image(1, {0, 0}), image(2, {300, 300})}, {2});
    }
    // Drags M so that its left edge lands `gap` screen points right of T's right edge.
    void drag_left_edge_to(float gap) {
        press({350, 350});
        move_to({350 - 200 + gap, 350});
    }
};

TEST_F(Snapping, WithinSevenPointsTheGroupSnapsAndShowsOneGuide) {
    struct Case {
        float zoom;
        float gap;       // screen points
        float expected;  // M's left edge, board units
        std::size_t guides;
    };
    const Case cases[] = {
        {1.0f, 5.0f, 100.0f, 1},
        {1.0f, -7.0f, 100.0f, 1},
        {1.0f, 8.0f, 108.0f, 0},
        {2.0f, 5.0f, 100.0f, 1},   // 7 screen points at any zoom
        {2.0f, 8.0f, 104.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.gap) + " points at zoom " + ::testing::PrintToString(c.zoom));
        board({image(1, {0, 0}), image(2, {300, 300})}, {2}, View{{0, 0}, c.zoom});
        const ScreenPoint grip{(300 + 50) * c.zoom, (300 + 50) * c.zoom};
        press(grip);
        move_to({grip.x - 200 * c.zoom + c.gap, grip.y});
        EXPECT_FLOAT_EQ(item(2).pos.x, c.expected);
        EXPECT_EQ(item(2).pos.y, 300.0f);
        ASSERT_EQ(app.snap_guides.size(), c.guides);
        if (c.guides) {
            EXPECT_EQ(app.snap_guides[0], (SnapGuide{100, 0, 100, 400}));
        }
        const auto& move = std::get<gesture::Move>(app.gesture);
        EXPECT_FLOAT_EQ(move.total.x, (c.gap - 200 * c.zoom) / c.zoom);  // the drag itself is not snapped
        release({grip.x - 200 * c.zoom + c.gap, grip.y});
        EXPECT_TRUE(app.snap_guides.empty());
        EXPECT_TRUE(std::holds_alternative<gesture::None>(app.gesture));
    }
}

TEST_F(Snapping, AltMovesExactlyAndItsReleaseSnapsOnTheNextMovement) {
    modifiers = alt();
    drag_left_edge_to(5);
    EXPECT_EQ(item(2).pos.x, 105.0f);
    EXPECT_TRUE(app.snap_guides.empty());
    modifiers = {};
    frame(input_at({155, 350}));  // Alt released, no movement: nothing moves
    EXPECT_EQ(item(2).pos.x, 105.0f);
    move_to({156, 350});
    EXPECT_EQ(item(2).pos.x, 100.0f);
    EXPECT_EQ(app.snap_guides.size(), 1u);
}

TEST_F(Snapping, BetweenTwoTargetsEquallyCloseTheFirstInTheListWins) {
    // T1's right edge is 3 points left of M's left edge, T2's left edge 3 points right.
    for (bool t1_first : {true, false}) {
        SCOPED_TRACE(t1_first ? "T1 first" : "T2 first");
        Item t1 = image(1, {0, 0});
        Item t2 = image(3, {106, 600});
        std::vector<Item> items = t1_first ? std::vector<Item>{t1, t2} : std::vector<Item>{t2, t1};
        items.push_back(image(2, {300, 300}));
        board(std::move(items), {2});
        drag_left_edge_to(3);
        EXPECT_EQ(item(2).pos.x, t1_first ? 100.0f : 106.0f);
        release({153, 350});
    }
}

TEST_F(Snapping, TargetsOffTheCanvasAndPinnedItemsAreNeverSnappedTo) {
    struct Case {
        const char* name;
        Item target;
        float gap;       // from the target's right edge to where M's left edge is dragged
        float expected;  // M's left edge
    };
    Item pinned = image(1, {0, 0});
    pinned.pinned = PinnedRect{600, 0, 100, 100};
    const Case cases[] = {
        {"wholly left of the canvas", image(1, {-300, 300}), 5, -195},
        {"touching the canvas's left edge", image(1, {-100, 300}), 5, 0},
        {"pinned", pinned, 5, 705},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board({c.target, image(2, {300, 300})}, {2});
        frame(input_at({350, 350}));  // the pinned item takes its board place
        const float right = item(1).pos.x + item(1).size.x;
        press({350, 350});
        move_to({350 + right + c.gap - 300, 350});
        EXPECT_FLOAT_EQ(item(2).pos.x, c.expected);
        release({350 + right + c.gap - 300, 350});
    }
}

TEST(SnapGroup, GuidesFollowEveryCoincidingLineOfTheTarget) {
    // A group as wide as the target, snapped onto it: left, centre and right all coincide.
    const BoardRect target{{0, 0}, {100, 50}};
    const BoardRect group{{0, 200}, {100, 260}};
    const SnapResult r = snap_group(group, {4, 0}, std::span(&target, 1), 7.0f);
    EXPECT_EQ(r.offset, (Vec2{0, 0}));
    EXPECT_EQ(r.guides, (std::vector<SnapGuide>{{0, 0, 0, 260}, {50, 0, 50, 260}, {100, 0, 100, 260}}));
    EXPECT_TRUE(snap_group(group, {4, 0}, {}, 7.0f).guides.empty());
    EXPECT_EQ(snap_group(group, {4, 0}, {}, 7.0f).offset, (Vec2{4, 0}));
}

TEST(SnapGroup, CentresSnapToEdgesAndBothAxesSnapAtOnce) {
    const BoardRect target{{0, 0}, {100, 100}};
    const BoardRect group{{200, 200}, {240, 220}};  // centre (220, 210)
    // Moved by (-118, -112): the lines are x 82, 102, 122 and y 88, 98, 108.
    const SnapResult r = snap_group(group, {-118, -112}, std::span(&target, 1), 7.0f);
    // Horizontally: the left edge 82 is 18 from 100, the centre 102 is 2 from 100: -2.
    // Vertically: top 88 is 12 from 100, middle 98 is 2 from 100: +2.
    EXPECT_EQ(r.offset, (Vec2{-120, -110}));
    EXPECT_EQ(r.guides, (std::vector<SnapGuide>{{100, 0, 100, 110}, {0, 100, 120, 100}}));
}

// ---- resizing -------------------------------------------------------------------------------

TEST_F(Pointer, TheCornerHandleResizesWithEachKindsMinimum) {
    struct Case {
        const char* name;
        Item item;
        ScreenPoint to;  // where the corner is dragged
        Vec2 expected;   // board units at zoom 2
    };
    Item note = note_item(1);
    note.pos = {50, 50};
    Item palette = image(1, {50, 50}, {120, 20});
    palette.kind = kind::Palette{{{1, 2, 3}}};
    const Case cases[] = {
        {"image, larger", image(1, {50, 50}, {100, 50}), {100 + 600, 100 + 100}, {300, 150}},
        {"image, at its minimum", image(1, {50, 50}, {100, 50}), {90, 90}, {8, 4}},  // 16 points wide
        {"palette keeps its ratio", palette, {100 + 60, 100 + 600}, {1800, 300}},
        {"frame, at its minimum", frame_item(1, {50, 50}, {300, 200}), {90, 90}, {160, 74}},
        {"frame, free ratio", frame_item(1, {50, 50}, {300, 200}), {100 + 800, 100 + 200}, {400, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board({c.item}, {1}, View{{0, 0}, 2.0f});
        const ScreenRect r = item_screen_rect(c.item, app.board.view, kCanvas.min);
        press({r.max.x - 6, r.max.y + 6});  // the handle reaches 6 points around the corner
        ASSERT_TRUE(std::holds_alternative<gesture::Resize>(app.gesture));
        move_to(c.to);
        release(c.to);
        EXPECT_FLOAT_EQ(item(1).size.x, c.expected.x);
        EXPECT_FLOAT_EQ(item(1).size.y, c.expected.y);
        EXPECT_EQ(item(1).pos, (Vec2{50, 50}));
        EXPECT_EQ(app.undo_stack.size(), 1u);
    }
}

TEST_F(Pointer, ANoteResizesInWidthOnlyAndStopsAt80) {
    Item note = note_item(1, "n");  // short enough never to wrap at 80
    note.pos = {50, 50};
    board({note}, {1});
    frame(input_at({0, 0}));  // the painter settles the note's height
    const Vec2 size = item(1).size;
    const ScreenPoint corner{50 + size.x, 50 + size.y};
    press(corner);
    move_to({60, 400});
    release({60, 400});
    EXPECT_EQ(item(1).size, (Vec2{80, size.y}));
}

TEST_F(Pointer, TheHandleIsSoughtAmongSelectedUnlockedItemsOnly) {
    Item locked = image(2, {200, 0});
    locked.locked = true;
    struct Case {
        const char* name;
        Item item;  // at (200, 0) to (300, 100)
        bool selected;
        ScreenPoint at;
        bool resizes;
    };
    const Case cases[] = {
        {"at the corner", image(2, {200, 0}), true, {300, 100}, true},
        {"6 points off both ways", image(2, {200, 0}), true, {306, 106}, true},
        {"7 points right", image(2, {200, 0}), true, {307, 100}, false},
        {"an unselected item", image(2, {200, 0}), false, {300, 100}, false},
        {"a locked item", locked, true, {300, 100}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board({image(1, {0, 0}), c.item}, c.selected ? Selection{2} : Selection{});
        press(c.at);
        EXPECT_EQ(std::holds_alternative<gesture::Resize>(app.gesture), c.resizes);
        release(c.at);
        if (!c.resizes) {
            EXPECT_EQ(item(2).size, (Vec2{100, 100}));
        }
    }
}

TEST_F(Pointer, ResizingAPinnedItemResizesItsPinnedRectangle) {
    Item pinned = image(1, {0, 0}, {100, 50});
    pinned.pinned = PinnedRect{100, 100, 100, 50};
    board({pinned}, {1}, View{{0, 0}, 2.0f});
    frame(input_at({0, 0}));
    press({200, 150});
    move_to({300, 200});
    release({300, 200});
    ASSERT_TRUE(item(1).pinned);
    EXPECT_EQ(*item(1).pinned, (PinnedRect{100, 100, 200, 100}));
    EXPECT_EQ(item(1).size, (Vec2{100, 50}));
}

TEST(ResizedSize, AKeptRatioThatIsNotAPositiveNumberStaysFinite) {
    const Item item = image(1, {0, 0}, {100, 0});
    for (float ratio : {0.0f, -2.0f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
        SCOPED_TRACE(ratio);
        const std::optional<Vec2> size = resized_size(item, gesture::Resize{1, true, ratio}, {50, 30}, 1.0f);
        ASSERT_TRUE(size);
        EXPECT_TRUE(finite(*size));
        EXPECT_EQ(*size, (Vec2{50, 50}));
    }
    EXPECT_FALSE(resized_size(item, gesture::Resize{1, true, 2.0f}, {std::nanf(""), 3}, 1.0f));
    EXPECT_FALSE(resized_size(item, gesture::Resize{1, true, 2.0f}, {3, 3}, 0.0f));
}

TEST_F(Pointer, AnImageOfZeroHeightIsResizedToFiniteNumbers) {
    board({image(1, {0, 0}, {100, 0})}, {1});
    press({100, 0});
    move_to({150, 20});
    release({150, 20});
    EXPECT_TRUE(finite(item(1).size));
    EXPECT_EQ(item(1).size, (Vec2{150, 150}));
}

// ---- box selection --------------------------------------------------------------------------

TEST_F(Pointer, ABoxSelectsFramesWhollyInsideItAndAnythingElseItTouches) {
    struct Case {
        const char* name;
        ScreenPoint from;
        ScreenPoint to;
        Selection expected;
    };
    // The frame spans (100, 100) to (400, 300), the image (500, 100) to (600, 200).
    const Case cases[] = {
        {"over part of the frame", {50, 150}, {300, 350}, {}},
        {"around the frame", {410, 310}, {90, 90}, {1}},
        {"exactly the frame's rectangle", {400, 300}, {100, 100}, {1}},  // from its corner, not its title
        {"touching the image's left edge", {450, 250}, {500, 150}, {2}},
        {"around both", {50, 50}, {700, 400}, {1, 2}},
        {"over nothing", {700, 400}, {800, 500}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board({frame_item(1, {100, 100}, {300, 200}), image(2, {500, 100})}, {2});
        press(c.from);
        EXPECT_TRUE(std::holds_alternative<gesture::BoxSelect>(app.gesture)) << app.gesture.index();
        move_to(c.to);
        release(c.to);
        EXPECT_EQ(app.selection, c.expected);
        EXPECT_TRUE(app.undo_stack.empty());
    }
}

TEST_F(Pointer, AShiftBoxAddsToTheSelection) {
    board({image(1, {0, 0}), image(2, {300, 0}), image(3, {600, 0})}, {1});
    modifiers = shift();
    drag({250, 200}, {650, 50});
    EXPECT_EQ(app.selection, (Selection{1, 2, 3}));
    modifiers = {};
    drag({250, 200}, {350, 50});  // without Shift the press on the empty board clears first
    EXPECT_EQ(app.selection, (Selection{2}));
}

// ---- cropping ---------------------------------------------------------------------------------

class Cropping : public Pointer {
protected:
    // An image shown from (100, 100) to (300, 200) at zoom 1, in crop mode.
    void crop_mode_on(Item it) {
        board({std::move(it)}, {1});
        app.crop_item = 1;
    }
};

TEST_F(Cropping, AClickEndsCropModeAndANarrowDragCropsNothing) {
    crop_mode_on(image(1, {100, 100}, {200, 100}));
    drag({150, 150}, {153, 200});  // 3 x 50: no click, but too narrow to crop
    EXPECT_EQ(app.crop_item, std::optional<std::uint64_t>(1));
    EXPECT_EQ(item(1).crop, CropRect{});
    EXPECT_TRUE(app.undo_stack.empty());
    drag({150, 150}, {153, 153});  // 3 x 3: a click
    EXPECT_FALSE(app.crop_item);
    EXPECT_EQ(item(1).crop, CropRect{});
}

TEST_F(Cropping, TheCropIsWhatTheUserSawInsideTheBoxInEveryOrientation) {
    // The box covers the displayed left half (x) and the bottom 60 % (y) of the image,
    // and reaches beyond its left and bottom edges.
    for (std::uint8_t rotation = 0; rotation < 4; ++rotation) {
        for (bool flip : {false, true}) {
            SCOPED_TRACE("rotation " + std::to_string(rotation) + (flip ? " mirrored" : ""));
            Item it = image(1, {100, 100}, {200, 100});
            it.rotation = rotation;
            it.flip_x = flip;
            crop_mode_on(it);
            drag({50, 140}, {200, 260});
            const Item& cropped = item(1);
            const OrientedCrop shown = crop_rect_oriented(cropped);
            EXPECT_NEAR(shown.u_min, 0.0f, 1e-6f);
            EXPECT_NEAR(shown.u_max, 0.5f, 1e-6f);
            EXPECT_NEAR(shown.v_min, 0.4f, 1e-6f);
            EXPECT_NEAR(shown.v_max, 1.0f, 1e-6f);
            EXPECT_EQ(cropped.pos, (Vec2{100, 140}));  // where the box cut the picture
            EXPECT_EQ(cropped.size, (Vec2{100, 60}));
            EXPECT_EQ(app.undo_stack.size(), 1u);
            EXPECT_EQ(app.crop_item, std::optional<std::uint64_t>(1));  // stays on for more drags
        }
    }
}

TEST_F(Cropping, AMirroredImageRotatedOnceGetsTheStoredCropOfTheBox) {
    Item it = image(1, {100, 100}, {200, 100});
    it.rotation = 1;
    it.flip_x = true;
    crop_mode_on(it);
    drag({100, 100}, {200, 200});  // the displayed left half
    // Turned once and mirrored, the displayed x runs along the stored y.
    EXPECT_EQ(item(1).crop, (CropRect{0, 0, 1, 0.5f}));
}

TEST_F(Cropping, ASecondCropIsMeasuredOnTheWholePicture) {
    crop_mode_on(image(1, {100, 100}, {200, 100}));
    drag({200, 100}, {300, 200});  // the right half: crop x 0.5 to 1, shown at (200, 100) 100 x 100
    ASSERT_EQ(item(1).crop, (CropRect{0.5f, 0, 1, 1}));
    // The whole picture still spans (100, 100) to (300, 200): a box reaching left of the
    // cropped part takes back what it covers there.
    drag({150, 150}, {250, 250});
    EXPECT_EQ(item(1).crop, (CropRect{0.25f, 0.5f, 0.75f, 1}));
    EXPECT_EQ(item(1).pos, (Vec2{150, 150}));
    EXPECT_EQ(item(1).size, (Vec2{100, 50}));
    EXPECT_EQ(app.undo_stack.size(), 2u);
}

TEST_F(Cropping, ABoxBesideThePictureCropsNothing) {
    crop_mode_on(image(1, {100, 100}, {200, 100}));
    drag({400, 100}, {500, 200});
    EXPECT_EQ(item(1).crop, CropRect{});
    EXPECT_EQ(item(1).pos, (Vec2{100, 100}));
    EXPECT_TRUE(app.undo_stack.empty());
}

// ---- double-click and the editor ---------------------------------------------------------------

TEST_F(Pointer, ADoubleClickOpensTheEditorOnNotesAndFrameTitles) {
    struct Case {
        const char* name;
        ScreenPoint at;
        std::optional<std::uint64_t> edited;
    };
    const Case cases[] = {
        {"a note", {150, 120}, 1},
        {"a frame's title bar", {600, 110}, 2},
        {"a frame's body", {600, 250}, std::nullopt},
        {"an image", {950, 150}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Item note = note_item(1, "hello");
        note.pos = {100, 100};
        board({note, frame_item(2, {500, 100}, {300, 200}), image(3, {900, 100})});
        app.text_edit = {};
        click(c.at);
        click(c.at);
        EXPECT_EQ(app.text_edit.editing_item, c.edited);
        EXPECT_EQ(app.undo_stack.size(), c.edited ? 1u : 0u);  // the edit's own snapshot, no click's
        EXPECT_TRUE(std::holds_alternative<gesture::None>(app.gesture));
    }
}

TEST_F(Pointer, ADoubleClickOnAnImageCommitsTheRunningEdit) {
    Item note = note_item(1, "hello");
    note.pos = {100, 100};
    board({note, image(2, {600, 100})});
    click({150, 120});
    click({150, 120});
    ASSERT_EQ(app.text_edit.editing_item, std::optional<std::uint64_t>(1));
    FrameInput typing = input_at({150, 120});
    typing.events.emplace_back(std::in_place_type<TextEvent>, TextEvent{" changed"});
    frame(typing);
    ASSERT_EQ(std::get<kind::Note>(item(1).kind).text, "hello changed");
    click({650, 150});
    click({650, 150});
    EXPECT_FALSE(app.text_edit.editing_item);
    EXPECT_EQ(app.undo_stack.size(), 1u);  // the changed note's edit stays one undo step
}

TEST_F(Pointer, TwoClicksFarApartInTimeOpenNothing) {
    Item note = note_item(1, "hello");
    note.pos = {100, 100};
    board({note});
    click({150, 120});
    for (int i = 0; i < 30; ++i) move_to({150, 120});  // half a second of frames
    click({150, 120});
    EXPECT_FALSE(app.text_edit.editing_item);
}

TEST_F(Pointer, APressInsideTheNoteEditorIsTheEditorsAlone) {
    Item note = note_item(1, "hello");
    note.pos = {100, 100};
    board({note, image(2, {600, 0})}, {2});
    app.text_edit.editing_item = 1;
    app.text_edit.note_edit = NoteEditState{kind::Note{"hello", 0}};
    app.text_edit.focus_editor = true;  // the editor keeps its first frame open
    frame(input_at({0, 0}));
    ASSERT_TRUE(app.text_edit.editor_rect);
    const ScreenPoint inside = app.text_edit.editor_rect->center();
    press(inside);
    EXPECT_TRUE(std::holds_alternative<gesture::None>(app.gesture));
    EXPECT_EQ(app.selection, (Selection{2}));
    release(inside);
    EXPECT_TRUE(app.undo_stack.empty());
}

TEST(PointerCanvas, APointUnderAFloatingWindowIsNotTheCanvas) {
    testing::FakeClock clock;
    testing::Headless headless(clock);  // the toolkit's context
    ImGuiIO& io = ImGui::GetIO();
    bool covered = true;
    bool open = false;
    bool outside = true;
    for (int frame = 0; frame < 3; ++frame) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1280, 800));
        ImGui::Begin("plumedeck", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
        ImGui::BeginChild("canvas", ImVec2(1280, 800));
        covered = point_counts_for_canvas(kCanvas, {150, 150});
        open = point_counts_for_canvas(kCanvas, {600, 500});
        outside = point_counts_for_canvas(kCanvas, {1281, 500});
        ImGui::EndChild();
        ImGui::End();
        ImGui::SetNextWindowPos(ImVec2(100, 100));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ImGui::Begin("Find more");
        ImGui::End();
        ImGui::Render();
        io.DeltaTime = 1.0f / 60.0f;
    }
    EXPECT_FALSE(covered);
    EXPECT_TRUE(open);
    EXPECT_FALSE(outside);
}

}  // namespace
}  // namespace plume
