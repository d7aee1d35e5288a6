// The editing operations and the selection commands, called as the keyboard, the
// pointer and the radial menu call them: undo and redo, raising and deleting, guides,
// study views, crop mode, fitting, the hit test, what frames carry, and the commands
// that change the selected items in place.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "app/canvas/hit_test.h"
#include "app/edit/editing.h"
#include "app/edit/selection_commands.h"
#include "app/edit/undo.h"
#include "board/board_folder.h"
#include "headless.h"

namespace plume {
namespace {

using testing::image_item;
using testing::note_item;

// Builds a bare frame item with the given title, and no other fields set, for the hit-test,
// carrying and arrange cases below.
Item frame_item(std::uint64_t id, Vec2 pos, Vec2 size, std::string title = "Frame") {
    Item item;
    item.id = id;
    item.pos = pos;
    item.size = size;
    item.kind = kind::Frame{std::move(title)};
    return item;
}

// An image item with a fixed file name whose place and size are all that vary. The default is 100
// x 100 at the origin, so a call with only an id gives a plain square.
Item image(std::uint64_t id, Vec2 pos = {0, 0}, Vec2 size = {100, 100}) {
    return image_item(id, "0123456789abcdef.png", pos, size);
}

// Keeps the list order, so comparing the result checks the stacking order as well as which items
// remain.
std::vector<std::uint64_t> ids_of(const std::vector<Item>& items) {
    std::vector<std::uint64_t> ids;
    for (const Item& item : items) ids.push_back(item.id);
    return ids;
}

// Gives an empty string when no status is set, so a comparison with a message fails cleanly
// instead of dereferencing nothing; the absence of a status is checked separately with
// EXPECT_FALSE(app.status).
std::string status_of(const BoardApp& app) { return app.status ? app.status->text : std::string(); }

// Catches the infinities and NaNs that overflowing or zero-sized input could produce. It is used
// wherever a case feeds FLT_MAX, zero sizes or a zero zoom to a command.
bool finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
bool finite(const Item& item) { return finite(item.pos) && finite(item.size); }

// Each test gets a fresh BoardApp whose time comes from a fake clock. The board helper below
// resets the history, so counts of undo steps cover only the test's own commands.
class Edit : public ::testing::Test {
protected:
    // A fresh start: these items, the ids of `selected` as the selection, no history.
    void board(std::vector<Item> items, Selection selected = {}) {
        // Clearing both stacks, the changed mark and the status means each check of
        // undo_stack.size(), dirty_since or status sees only what the following command did.
        app.undo_stack.clear();
        app.redo_stack.clear();
        app.dirty_since.reset();
        app.status.reset();
        app.board.items = std::move(items);
        app.selection = std::move(selected);
        // next_id becomes one past the largest id. For ids 1, 2 and 3 it is 4; for an empty list
        // it stays 0, so a new item never reuses an existing id.
        std::uint64_t next = 0;
        for (const Item& item : app.board.items) next = std::max(next, item.id + 1);
        app.board.next_id = next;
    }
    // Precondition: the id is on the board, because the result of find_item is dereferenced as is.
    Item& item(std::uint64_t id) { return *find_item(app.board, id); }

    // Set before any command runs, so anything the app reads from its clock comes from the fake
    // one.
    Edit() { app.clock = clock.clock(); }

    testing::FakeClock clock;
    BoardApp app;
};

// ---- undo and redo ----------------------------------------------------------------------

// One editing command: the first item's x becomes `x`.
void move_first_to(BoardApp& app, float x) {
    // The snapshot must come before the change, so that undo restores the x the item had before
    // this command.
    push_undo_snapshot(app);
    app.board.items.front().pos.x = x;
    // Marks the board changed, which sets dirty_since as a real command would.
    mark_changed(app);
}

// 205 commands against a cap of 200 snapshots: the five oldest are dropped. The oldest kept
// snapshot is the one taken before command 6, so 200 undos end at x = 5, and 200 redos return to
// 205.
TEST_F(Edit, TheUndoStackKeepsTheLast200Snapshots) {
    board({image(1)});
    for (int i = 1; i <= 205; ++i) move_first_to(app, float(i));
    EXPECT_EQ(app.undo_stack.size(), 200u);
    for (int i = 0; i < 200; ++i) undo(app);
    EXPECT_EQ(app.board.items.front().pos.x, 5.0f);  // the state after the fifth command
    EXPECT_TRUE(app.undo_stack.empty());
    undo(app);  // nothing left to undo
    EXPECT_EQ(app.board.items.front().pos.x, 5.0f);
    EXPECT_EQ(app.redo_stack.size(), 200u);
    for (int i = 0; i < 200; ++i) redo(app);
    EXPECT_EQ(app.board.items.front().pos.x, 205.0f);
    EXPECT_EQ(app.undo_stack.size(), 200u);
    EXPECT_TRUE(app.redo_stack.empty());
}

// Trace: x becomes 10, then 20; undo gives 10 with one redo waiting. Moving to 30 clears the redo
// stack, so the redo that follows leaves x at 30, and undo goes back to 10.
TEST_F(Edit, ANewCommandAfterUndoLeavesNothingToRedo) {
    board({image(1)});
    move_first_to(app, 10);
    move_first_to(app, 20);
    undo(app);
    ASSERT_EQ(app.redo_stack.size(), 1u);
    move_first_to(app, 30);
    EXPECT_TRUE(app.redo_stack.empty());
    redo(app);
    EXPECT_EQ(app.board.items.front().pos.x, 30.0f);
    undo(app);
    EXPECT_EQ(app.board.items.front().pos.x, 10.0f);
}

// Comparing buffer addresses shows that undo and redo hand whole vectors between the board and the
// stacks. The current list goes onto the other stack and the snapshot becomes the board, with no
// per-item copy of the 1000 items.
TEST_F(Edit, UndoAndRedoMoveSnapshotsInsteadOfCopyingThem) {
    std::vector<Item> many;
    for (std::uint64_t i = 0; i < 1000; ++i) many.push_back(image(i));
    board(std::move(many));
    move_first_to(app, 1);
    // The addresses are taken before undo, so they name the snapshot's buffer and the live list's
    // buffer.
    const Item* snapshot = app.undo_stack.back().data();
    const Item* current = app.board.items.data();
    undo(app);
    EXPECT_EQ(app.board.items.data(), snapshot);
    EXPECT_EQ(app.redo_stack.back().data(), current);
    redo(app);
    EXPECT_EQ(app.board.items.data(), current);
    EXPECT_EQ(app.undo_stack.back().data(), snapshot);
}

// After undo, the selection keeps only the ids the restored list holds, so 3 is dropped. Redo
// brings item 3 back but not its selection. Both directions set dirty_since.
TEST_F(Edit, UndoAndRedoPruneTheSelectionAndMarkTheBoardChanged) {
    board({image(1), image(2)}, {1, 2});
    push_undo_snapshot(app);
    app.board.items.push_back(note_item(3));
    app.selection.insert(3);
    undo(app);
    EXPECT_EQ(ids_of(app.board.items), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(app.selection, (Selection{1, 2}));  // never the id of an item the list lacks
    EXPECT_TRUE(app.dirty_since);
    app.dirty_since.reset();
    redo(app);
    EXPECT_EQ(ids_of(app.board.items), (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(app.selection, (Selection{1, 2}));  // pruned ids do not come back
    EXPECT_TRUE(app.dirty_since);
    undo(app);
    // An undo followed at once by a redo must give back exactly the list from before the pair.
    redo(app);  // Ctrl+Z right after Ctrl+Y: the same list
    EXPECT_EQ(ids_of(app.board.items), (std::vector<std::uint64_t>{1, 2, 3}));
}

// With nothing to undo or redo, neither call marks the board changed or posts a status.
TEST_F(Edit, UndoAndRedoWithEmptyStacksDoNothing) {
    board({image(1)}, {1});
    undo(app);
    redo(app);
    EXPECT_EQ(ids_of(app.board.items), (std::vector<std::uint64_t>{1}));
    EXPECT_FALSE(app.dirty_since);
    EXPECT_FALSE(app.status);
}

// Crop mode and the view survive undo. A snapshot holds the item list only, so a view change made
// after push_undo_snapshot is not reverted.
TEST_F(Edit, UndoLeavesCropModeAndTheViewAlone) {
    board({image(1)}, {1});
    app.crop_item = 1;
    push_undo_snapshot(app);
    app.board.view = View{{5, 6}, 2.0f};
    undo(app);
    EXPECT_EQ(app.crop_item, std::optional<std::uint64_t>(1));
    EXPECT_EQ(app.board.view, (View{{5, 6}, 2.0f}));  // the view is no part of a snapshot
}

// ---- raising and deleting ------------------------------------------------------------------

TEST_F(Edit, BringingTheSelectionToFrontKeepsBothGroupsInOrder) {
    // The selection {4, 2} moves to the top in list order (2 then 4), not in selection order.
    // Items 1, 3 and 5 keep their relative order. Raising takes no undo step and does not mark the
    // board changed.
    board({image(1), image(2), image(3), image(4), image(5)}, {4, 2});
    bring_selected_to_front(app);
    EXPECT_EQ(ids_of(app.board.items), (std::vector<std::uint64_t>{1, 3, 5, 2, 4}));
    EXPECT_TRUE(app.undo_stack.empty());
    EXPECT_FALSE(app.dirty_since);
}

// Works on a plain vector. The locked item 2 stays, the absent id 9 is ignored, and only 3 goes,
// with the survivors in their old order.
TEST_F(Edit, DeletingKeepsLockedItemsAndTheOrder) {
    std::vector<Item> items{image(1), image(2), image(3), image(4)};
    items[1].locked = true;
    delete_selected_unlocked(items, {2, 3, 9});
    EXPECT_EQ(ids_of(items), (std::vector<std::uint64_t>{1, 2, 4}));
}

// ---- guides and study views -----------------------------------------------------------------

TEST_F(Edit, TheFirstSelectedImageInListOrderDecidesTheGuide) {
    // The list order is note, 1, 2. The note is skipped, so item 1 (Thirds) decides and both
    // images move to the next guide, PhiGrid. Item 2's Center is overwritten, and the note stays
    // at None.
    Item a = image(1);
    a.guide = Guide::Thirds;
    Item b = image(2);
    b.guide = Guide::Center;
    Item note = note_item(3);
    board({note, a, b}, {2, 1, 3});
    cycle_guide(app);
    EXPECT_EQ(item(1).guide, Guide::PhiGrid);
    EXPECT_EQ(item(2).guide, Guide::PhiGrid);
    EXPECT_EQ(item(3).guide, Guide::None);
    EXPECT_EQ(status_of(app), "Phi grid");
    EXPECT_EQ(app.undo_stack.size(), 1u);
    EXPECT_TRUE(app.dirty_since);
    item(1).guide = Guide::Center;
    // Item 1 is still first in list order, so its Center decides, and the next guide after it is
    // None.
    cycle_guide(app);  // wraps round
    EXPECT_EQ(item(1).guide, Guide::None);
    EXPECT_EQ(status_of(app), "No guide");
}

TEST_F(Edit, GuideSpiralAndStudyViewRefuseWithoutASelectedImage) {
    board({note_item(1), image(2)}, {1});
    // The unary plus turns each captureless lambda into a plain function pointer, so the braced
    // list has one element type to loop over.
    for (auto command : {+[](BoardApp& a) { cycle_guide(a); }, +[](BoardApp& a) { turn_golden_spiral(a); },
                         +[](BoardApp& a) { cycle_study_view(a, true); }}) {
        // Reset before each command, so the refusal message checked is the one this command
        // posted.
        app.status.reset();
        command(app);
        EXPECT_EQ(status_of(app), "Select images first");
    }
    EXPECT_TRUE(app.undo_stack.empty());
    EXPECT_FALSE(app.dirty_since);
}

// The second image starts at Detail yet ends at the same view as the first, so the first selected
// image in list order decides for all. The rows show None stepping back to Squint and forward to
// Values3, Values3 to Values5, then Saturation, then Detail, and Squint forward to None.
TEST_F(Edit, StudyViewsCycleBothWaysWithTheirNames) {
    struct Case {
        Analysis from;
        bool forward;
        Analysis to;
        const char* status;
    };
    const Case cases[] = {
        {Analysis::None, false, Analysis::Squint, "Squint (big shapes)"},
        {Analysis::Squint, true, Analysis::None, "Normal view"},
        {Analysis::None, true, Analysis::Values3, "Values: 3 tones"},
        {Analysis::Values5, true, Analysis::Saturation, "Saturation map"},
        {Analysis::Saturation, true, Analysis::Detail, "Noise / detail map"},
        {Analysis::Values3, true, Analysis::Values5, "Values: 5 tones"},
    };
    // board() resets the history on each pass, so every case starts from an empty history.
    for (const Case& c : cases) {
        Item a = image(1);
        a.analysis = c.from;
        Item b = image(2);
        b.analysis = Analysis::Detail;
        board({a, b}, {1, 2});
        cycle_study_view(app, c.forward);
        EXPECT_EQ(item(1).analysis, c.to) << c.status;
        EXPECT_EQ(item(2).analysis, c.to) << c.status;
        EXPECT_EQ(status_of(app), c.status);
    }
}

// Each image is handled on its own. Item 1 had another guide, so it becomes the spiral at
// orientation 0 even though its orientation was 3. Item 2 already showed the spiral, so its
// orientation steps from 1 to 2. All of this is one undo step.
TEST_F(Edit, TurningTheSpiralSetsItAndStepsTheOrientation) {
    Item a = image(1);
    a.guide = Guide::Thirds;
    a.guide_orientation = 3;
    Item b = image(2);
    b.guide = Guide::GoldenSpiral;
    b.guide_orientation = 1;
    board({a, b}, {1, 2});
    turn_golden_spiral(app);
    EXPECT_EQ(item(1).guide, Guide::GoldenSpiral);
    EXPECT_EQ(item(1).guide_orientation, 0);
    EXPECT_EQ(item(2).guide_orientation, 2);
    EXPECT_EQ(status_of(app), "Golden spiral turned");
    EXPECT_EQ(app.undo_stack.size(), 1u);
}

// ---- crop mode ---------------------------------------------------------------------------

TEST_F(Edit, CropModeStartsOnlyOnOneFreeImage) {
    // The refusals cover no selection, two items, a locked image, a pinned image, a note, and an
    // id the board lacks. Only a single unlocked, unpinned image starts crop mode.
    Item locked = image(2);
    locked.locked = true;
    Item pinned = image(3);
    pinned.pinned = PinnedRect{0, 0, 10, 10};
    const std::vector<Item> items{image(1), locked, pinned, note_item(4)};
    const Selection refusals[] = {{}, {1, 4}, {2}, {3}, {4}, {99}};
    for (const Selection& selection : refusals) {
        board(items, selection);
        toggle_crop_mode(app);
        EXPECT_FALSE(app.crop_item);
        EXPECT_EQ(status_of(app), "Select one image to crop");
    }
    board(items, {1});
    toggle_crop_mode(app);
    EXPECT_EQ(app.crop_item, std::optional<std::uint64_t>(1));
    EXPECT_EQ(status_of(app), "Drag over the image to crop \u00b7 Enter/Esc when done \u00b7 Shift+X resets");
    // A second toggle ends crop mode. Neither toggle takes an undo step or marks the board
    // changed.
    toggle_crop_mode(app);
    EXPECT_FALSE(app.crop_item);
    EXPECT_EQ(status_of(app), "Crop done");
    EXPECT_TRUE(app.undo_stack.empty());
    EXPECT_FALSE(app.dirty_since);
}

// Cropped items of any kind are listed, the note included, while the uncropped image 3 is skipped.
// The rect is the whole image: 100 / 0.5 = 200 wide, so its left edge is 0 - 0.25 x 200 = -50,
// plus the offset of 10 gives -40. Its top is -50, and it spans to 160 and 150.
TEST_F(Edit, CroppedItemGeometryListsCroppedItemsOfAnyKind) {
    Item a = image(1, {0, 0}, {100, 100});
    a.crop = CropRect{0.25f, 0.25f, 0.75f, 0.75f};
    Item note = note_item(2);
    note.crop = CropRect{0, 0, 0.5f, 1};
    const std::vector<Item> items{a, image(3), note};
    const auto listed = collect_cropped_item_geometry(items, {1, 2, 3}, View{{10, 0}, 1.0f}, {0, 0});
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], (CroppedItemGeometry{1, ScreenRect{{-40, -50}, {160, 150}}}));
    EXPECT_EQ(listed[1].id, 2u);
}

// ---- fitting the view ----------------------------------------------------------------------

TEST_F(Edit, FitCentresTheBoxAtNinetyPercent) {
    // Only the selected item is fitted, so the far item 2 is ignored. Zoom = 0.9 x min(800 / 100,
    // 600 / 50) = 0.9 x 8 = 7.2. The fit marks the board changed but takes no undo step.
    board({image(1, {30, 40}, {100, 50}), image(2, {5000, 5000}, {10, 10})}, {1});
    const ScreenRect canvas{{100, 50}, {900, 650}};  // 800 x 600
    zoom_to_fit(app, canvas);
    EXPECT_FLOAT_EQ(app.board.view.zoom, 7.2f);
    // Rebuilds the item's screen rect the way the canvas maps it: canvas.min + offset + pos x
    // zoom, with size x zoom.
    const ScreenRect shown = ScreenRect::from_size(
        {canvas.min.x + app.board.view.offset.x + 30 * 7.2f, canvas.min.y + app.board.view.offset.y + 40 * 7.2f},
        {100 * 7.2f, 50 * 7.2f});
    EXPECT_NEAR(shown.center().x, canvas.center().x, 1e-3);
    EXPECT_NEAR(shown.center().y, canvas.center().y, 1e-3);
    EXPECT_TRUE(app.dirty_since);
    EXPECT_TRUE(app.undo_stack.empty());
}

// Zoom is held between 0.02 and 50. A 0 x 60 box gives 0.9 x 600 / 60 = 9, and 1e6 gives 0.00072,
// which is raised to 0.02. Infinite or 0 / 0 ratios end at 50.
TEST_F(Edit, FitOfDegenerateBoxes) {
    struct Case {
        Vec2 size;
        ScreenRect canvas;
        float zoom;
    };
    const Case cases[] = {
        {{0, 0}, {{0, 0}, {800, 600}}, 50.0f},            // both ratios infinite
        {{0, 60}, {{0, 0}, {800, 600}}, 9.0f},            // fitted by its height
        {{1e6f, 1e6f}, {{0, 0}, {800, 600}}, 0.02f},      // held at the smallest zoom
        {{0, 0}, {{0, 0}, {0, 0}}, 50.0f},                // no canvas: 0 / 0 fits anything
        {{FLT_MAX, FLT_MAX}, {{0, 0}, {800, 600}}, 0.02f}, // the box beyond the float range
    };
    for (const Case& c : cases) {
        // The x of FLT_MAX / 2 makes the offset arithmetic overflow-prone, which is what the
        // finiteness check on the offset covers.
        board({image(1, {FLT_MAX / 2, 10}, c.size)});
        zoom_to_fit(app, c.canvas);
        EXPECT_FLOAT_EQ(app.board.view.zoom, c.zoom) << c.size.x << " x " << c.size.y;
        EXPECT_TRUE(finite(app.board.view.offset)) << c.size.x << " x " << c.size.y;
    }
}

// An empty board with no selection, and a selection holding only the missing id 42, both reset the
// view to View{}. The reset does not mark the board changed.
TEST_F(Edit, FitWithNothingToFitResetsTheView) {
    for (const Selection& selection : {Selection{}, Selection{42}}) {
        board(selection.empty() ? std::vector<Item>{} : std::vector<Item>{image(1)}, selection);
        app.board.view = View{{30, 40}, 3.0f};
        zoom_to_fit(app, {{0, 0}, {800, 600}});
        EXPECT_EQ(app.board.view, View{});
        EXPECT_FALSE(app.dirty_since);
    }
}

// ---- the hit test ------------------------------------------------------------------------------

TEST_F(Edit, TheHitTestFindsItemsInsideFramesBeforeTheFrames) {
    // A frame over the whole area, an image in its body and one over its title bar that
    // lies below the frame in the stacking order, and a pinned note.
    Item under_title = image(1, {300, 0}, {50, 50});
    Item frame = frame_item(2, {0, 0}, {400, 300});
    Item inside = image(3, {100, 100}, {50, 50});
    Item pinned = note_item(4);
    pinned.pinned = PinnedRect{200, 200, 20, 20};  // over `inside` on screen, below it in the list
    board({pinned, under_title, frame, inside});
    // Screen point = canvas + pos x 2 here. So image 3 spans 200 to 300, and the frame's title bar
    // spans 0 to 68 in screen y.
    app.board.view = View{{0, 0}, 2.0f};
    const ScreenPoint canvas{10, 20};
    struct Case {
        ScreenPoint point;
        std::optional<std::uint64_t> hit;
    };
    const Case cases[] = {
        {{10 + 250, 20 + 250}, 3},            // the image on the frame's body
        {{10 + 500, 20 + 400}, std::nullopt}, // the frame's body outside any item
        {{10 + 20, 20 + 10}, 2},              // the title bar
        {{10 + 20, 20 + 68}, 2},              // its lower edge: 34 x zoom, edges count
        {{10 + 20, 20 + 69}, std::nullopt},   // just below it
        {{10 + 610, 20 + 10}, 1},             // an image over the title bar, below the frame
        {{10 + 205, 20 + 205}, 4},            // the pinned note over everything
        {{10 + 220, 20 + 220}, 4},            // its corner
        {{10 + 800, 20 + 600}, std::nullopt}, // the frame's bottom-right corner is no title bar
    };
    // Each expected hit comes from the mapping above. For example, (610, 10) is board (305, 5), in
    // both the title bar and image 1. Image 1 wins although it lies below the frame in the list.
    for (const Case& c : cases) {
        EXPECT_EQ(hit_test_item(app, canvas, c.point), c.hit) << c.point.x << ", " << c.point.y;
    }
}

// This frame is only 10 high, shorter than the title bar, so only its own height counts. y = 10 is
// on the edge and hits; y = 11 misses.
TEST_F(Edit, AShortFrameIsFoundOverItsWholeHeight) {
    board({frame_item(1, {0, 0}, {100, 10})});
    EXPECT_EQ(hit_test_item(app, {0, 0}, {50, 10}), std::optional<std::uint64_t>(1));
    EXPECT_EQ(hit_test_item(app, {0, 0}, {50, 11}), std::nullopt);
}

// ---- frames carrying items ---------------------------------------------------------------------

TEST_F(Edit, ASelectedFrameCarriesWhatLiesWhollyInsideIt) {
    Item locked = image(3, {10, 10}, {20, 20});
    locked.locked = true;
    Item pinned = note_item(4);
    pinned.pos = {50, 50};
    pinned.size = {10, 10};
    pinned.pinned = PinnedRect{0, 0, 10, 10};
    Item inner_frame = frame_item(7, {100, 100}, {50, 50});
    // The lambda builds a note exactly the frame's size (0 to 200) in place, since note_item's own
    // geometry is not what this case needs.
    board({frame_item(1, {0, 0}, {200, 200}), [] { Item n = note_item(2); n.pos = {0, 0}; n.size = {200, 200}; return n; }(),
           locked, pinned, image(5, {150, 150}, {60, 10}), image(6, {20, 20}, {5, 5}), inner_frame,
           image(8, {30, 30}, {5, 5})},
          {1, 8});
    // 2 fills the frame exactly (edges count); 5 sticks out; 6 and 7 lie inside; 8 is
    // selected itself; the locked and the pinned items stay.
    EXPECT_EQ(collect_frame_carried_ids(app), (Selection{2, 6, 7}));
    // With only a note selected no frame is, so nothing is carried.
    app.selection = {2};  // no frame selected: nothing is carried
    EXPECT_TRUE(collect_frame_carried_ids(app).empty());
}

// ---- grayscale, mirror, rotation ---------------------------------------------------------------

TEST_F(Edit, GrayscaleAndMirrorTurnOnForAllWhenAnyIsOff) {
    // A pointer to member runs the same checks for grayscale and for mirroring. If any selected
    // image lacks the flag, all of them get it; once all have it, all lose it. Notes are never
    // touched.
    for (bool Item::*flag : {&Item::grayscale, &Item::flip_x}) {
        // Picks the command by which member is under test, so the rest of the body is shared.
        auto toggle = [&] { flag == &Item::grayscale ? toggle_grayscale(app) : toggle_mirror(app); };
        Item on = image(1);
        on.*flag = true;
        Item note = note_item(3);
        board({on, image(2), note}, {1, 2, 3});
        toggle();
        EXPECT_TRUE(item(1).*flag);
        EXPECT_TRUE(item(2).*flag);
        EXPECT_FALSE(item(3).*flag);
        toggle();
        EXPECT_FALSE(item(1).*flag);
        EXPECT_FALSE(item(2).*flag);
        EXPECT_EQ(app.undo_stack.size(), 2u);

        // Notes only: the snapshot is taken before anything qualifies, nothing changes.
        board({note_item(3)}, {3});
        // With only notes selected, the command still pushes its snapshot first but changes
        // nothing and leaves dirty_since unset.
        toggle();
        EXPECT_EQ(app.undo_stack.size(), 1u);
        EXPECT_FALSE(app.dirty_since);
        // An empty selection: nothing at all.
        app.selection.clear();
        // With an empty selection the command returns before any snapshot, so the count stays at
        // 1.
        toggle();
        EXPECT_EQ(app.undo_stack.size(), 1u);
    }
}

// A 200 x 100 image at the origin has its centre at (100, 50). The turned 100 x 200 box keeps that
// centre, so pos = (50, -50). Clockwise adds 1 and anticlockwise subtracts 1, mod 4, and mirroring
// reverses the direction. An out-of-range 5 acts as 1: clockwise gives 2, anticlockwise gives 0.
TEST_F(Edit, RotationTurnsOnScreenAndKeepsTheCentre) {
    struct Case {
        bool flip;
        bool clockwise;
        std::uint8_t from;
        std::uint8_t to;
    };
    const Case cases[] = {
        {false, true, 0, 1}, {true, true, 0, 3}, {false, false, 0, 3}, {true, false, 0, 1},
        {false, true, 3, 0}, {false, true, 5, 2}, {false, false, 5, 0},
    };
    for (const Case& c : cases) {
        Item a = image(1, {0, 0}, {200, 100});
        a.flip_x = c.flip;
        a.rotation = c.from;
        board({a}, {1});
        rotate_selected(app, c.clockwise);
        EXPECT_EQ(item(1).rotation, c.to) << int(c.from) << (c.flip ? " mirrored" : "");
        EXPECT_EQ(item(1).pos, (Vec2{50, -50}));
        EXPECT_EQ(item(1).size, (Vec2{100, 200}));
    }
}

// Locked items, pinned items and notes keep every field. The command still takes an undo step and
// marks the board changed.
TEST_F(Edit, RotationLeavesLockedPinnedAndOtherKindsAlone) {
    Item locked = image(1);
    locked.locked = true;
    Item pinned = image(2, {0, 0}, {200, 100});
    pinned.pinned = PinnedRect{0, 0, 200, 100};
    const std::vector<Item> items{locked, pinned, note_item(3)};
    board(items, {1, 2, 3});
    rotate_selected(app, true);
    EXPECT_EQ(app.board.items, items);
    EXPECT_EQ(app.undo_stack.size(), 1u);  // still an undo step
    EXPECT_TRUE(app.dirty_since);
}

// A 100 x 0 image has its centre at (50, 0). The turned 0 x 100 box at (50, -50) keeps it. The
// FLT_MAX-sized item only has to stay finite.
TEST_F(Edit, RotatingDegenerateSizesStaysFinite) {
    board({image(1, {0, 0}, {100, 0}), image(2, {0, 0}, {FLT_MAX, -FLT_MAX})}, {1, 2});
    rotate_selected(app, true);
    EXPECT_EQ(item(1).pos, (Vec2{50, -50}));
    EXPECT_EQ(item(1).size, (Vec2{0, 100}));
    EXPECT_TRUE(finite(item(2)));
}

// ---- lock, pin, note colour -----------------------------------------------------------------------

TEST_F(Edit, LockLocksAllWhenAnyIsUnlocked) {
    // The selection includes a note, so locking applies to any kind, while the unselected item 3
    // is untouched. With all selected items locked, the second call unlocks them. An empty
    // selection takes no step.
    Item locked = image(1);
    locked.locked = true;
    board({locked, note_item(2), image(3)}, {1, 2});
    toggle_lock(app);
    EXPECT_TRUE(item(1).locked && item(2).locked);
    EXPECT_FALSE(item(3).locked);
    EXPECT_EQ(status_of(app), "Locked");
    toggle_lock(app);
    EXPECT_FALSE(item(1).locked || item(2).locked);
    EXPECT_EQ(status_of(app), "Unlocked");
    EXPECT_EQ(app.undo_stack.size(), 2u);
    app.selection.clear();
    toggle_lock(app);
    EXPECT_EQ(app.undo_stack.size(), 2u);
}

// A locked frame can still be pinned, and item 1 keeps its existing rect. The new rect is offset +
// pos x zoom: (30 + 10 x 2, 40 + 20 x 2) = (50, 80), with size 100 x 50 x 2. The canvas origin
// does not enter it. Unpinning leaves the board position as it was.
TEST_F(Edit, PinningTakesTheScreenRectangleAndKeepsExistingPins) {
    Item pinned = note_item(1);
    pinned.pinned = PinnedRect{5, 6, 70, 80};
    Item locked_frame = frame_item(2, {10, 20}, {100, 50});
    locked_frame.locked = true;
    board({pinned, locked_frame}, {1, 2});
    app.board.view = View{{30, 40}, 2.0f};
    toggle_pin(app, {100, 200});
    EXPECT_EQ(item(1).pinned, (PinnedRect{5, 6, 70, 80}));
    EXPECT_EQ(item(2).pinned, (PinnedRect{30 + 20, 40 + 40, 200, 100}));
    EXPECT_EQ(status_of(app), "Pinned to the screen");
    const Vec2 board_pos = item(2).pos;
    toggle_pin(app, {100, 200});
    EXPECT_FALSE(item(1).pinned || item(2).pinned);
    EXPECT_EQ(item(2).pos, board_pos);
    EXPECT_EQ(status_of(app), "Unpinned");
    EXPECT_EQ(app.undo_stack.size(), 2u);
}

// The position and size times 50 overflow a float, yet every field of the pinned rect must be
// finite.
TEST_F(Edit, PinningAtAnOverflowingZoomStaysFinite) {
    board({image(1, {FLT_MAX / 2, 0}, {FLT_MAX, 10})}, {1});
    app.board.view = View{{0, 0}, 50.0f};
    toggle_pin(app, {0, 0});
    ASSERT_TRUE(item(1).pinned);
    const PinnedRect r = *item(1).pinned;
    EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height));
}

// Each press steps the note's colour by one, wrapping after 4 back to 0, and each press takes its
// own undo step. The selected image is ignored. With no note selected, nothing happens and no
// status is posted.
TEST_F(Edit, NoteColourCyclesThroughTheFiveColours) {
    board({note_item(1), image(2)}, {1, 2});
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) {
        cycle_note_color(app);
        seen.push_back(std::get<kind::Note>(item(1).kind).color);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 0}));
    EXPECT_EQ(app.undo_stack.size(), 5u);
    board({note_item(1), image(2)}, {2});
    cycle_note_color(app);  // no note selected: nothing
    EXPECT_TRUE(app.undo_stack.empty());
    EXPECT_FALSE(app.dirty_since);
    EXPECT_FALSE(app.status);
}

// ---- crop reset -----------------------------------------------------------------------------------

TEST_F(Edit, CropResetShowsTheWholeImageAroundTheCutOut) {
    // The crop covers half of the width, so the whole image is 100 / 0.5 = 200 wide. Its left edge
    // is 100 - 0.25 x 200 = 50, which keeps the centre at 150. The pinned item loses its crop but
    // keeps its screen rect, and the uncropped image 3 needs nothing.
    Item cropped = image(1, {100, 100}, {100, 100});
    cropped.crop = CropRect{0.25f, 0.25f, 0.75f, 0.75f};
    cropped.locked = true;  // locked items are reset too
    Item pinned = image(2, {0, 0}, {50, 50});
    pinned.crop = CropRect{0, 0, 0.5f, 1};
    pinned.pinned = PinnedRect{10, 10, 50, 100};
    board({cropped, pinned, image(3)}, {1, 2, 3});
    app.board.view = View{{20, 30}, 2.0f};
    reset_crop(app, {5, 5});
    EXPECT_EQ(item(1).size, (Vec2{200, 200}));
    EXPECT_EQ(item(1).pos, (Vec2{50, 50}));  // the centre stays at (150, 150)
    EXPECT_EQ(item(1).crop, CropRect{});
    EXPECT_EQ(item(2).crop, CropRect{});
    EXPECT_EQ(item(2).pinned, (PinnedRect{10, 10, 50, 100}));
    EXPECT_EQ(status_of(app), "Crop reset");
    EXPECT_EQ(app.undo_stack.size(), 1u);

    app.status.reset();
    // Once nothing selected is cropped, the command takes no step and posts no status.
    reset_crop(app, {5, 5});  // nothing cropped any more
    EXPECT_EQ(app.undo_stack.size(), 1u);
    EXPECT_FALSE(app.status);
}

// The board-space result does not depend on the zoom. At zoom 0 it matches the zoom-2 case above.
TEST_F(Edit, CropResetAtAZoomOfZeroStaysFinite) {
    Item cropped = image(1, {100, 100}, {100, 100});
    cropped.crop = CropRect{0.25f, 0.25f, 0.75f, 0.75f};
    board({cropped}, {1});
    app.board.view = View{{0, 0}, 0.0f};  // possible in a hand-written board.json
    reset_crop(app, {0, 0});
    EXPECT_EQ(item(1).pos, (Vec2{50, 50}));
    EXPECT_EQ(item(1).size, (Vec2{200, 200}));
    EXPECT_EQ(item(1).crop, CropRect{});
}

// ---- grid arrangement -------------------------------------------------------------------------------

TEST_F(Edit, FourSquaresMakeTwoRowsOfTwo) {
    // Each cell is 116, a size of 100 plus a gap of 16, and 53824 = 4 x 116 x 116. Two cells (232)
    // fit in L = 293.5, while three (348) would not, so two rows. The centres 70, 130, 550 and 750
    // give the order 2, 3, 1, 4 from the top-left corner (10, 20).
    board({image(1, {300, 500}, {100, 100}), image(2, {40, 20}, {100, 100}), image(3, {900, 80}, {100, 100}),
           image(4, {10, 700}, {100, 100})},
          {1, 2, 3, 4});
    arrange_grid(app, false);
    // Origin (10, 20); reading order 2, 3, 1, 4; L = sqrt(1.6 x 53824) = 293.5.
    EXPECT_EQ(item(2).pos, (Vec2{10, 20}));
    EXPECT_EQ(item(3).pos, (Vec2{126, 20}));
    EXPECT_EQ(item(1).pos, (Vec2{10, 136}));
    EXPECT_EQ(item(4).pos, (Vec2{126, 136}));
    EXPECT_EQ(app.undo_stack.size(), 1u);
    EXPECT_TRUE(app.dirty_since);
    EXPECT_FALSE(app.status);
}

// With nothing selected, every item except the locked one, the pinned one and the frame is
// arranged. Items 1 and 5 share centre 350, so x puts 1 first. Two cells (232) exceed L = 207.5,
// so 5 goes to the next row at 300 + 116.
TEST_F(Edit, GridWithNothingSelectedLeavesFramesLockedAndPinnedItems) {
    Item locked = image(2, {500, 500});
    locked.locked = true;
    Item pinned = image(3, {600, 600});
    pinned.pinned = PinnedRect{0, 0, 10, 10};
    Item frame = frame_item(4, {-100, -100}, {50, 50});
    board({image(1, {300, 300}), locked, pinned, frame, image(5, {400, 300})});
    arrange_grid(app, false);
    EXPECT_EQ(item(1).pos, (Vec2{300, 300}));
    EXPECT_EQ(item(5).pos, (Vec2{300, 416}));  // L = sqrt(1.6 x 2 x 116 x 116) = 207.5
    EXPECT_EQ(item(2).pos, (Vec2{500, 500}));
    EXPECT_EQ(item(3).pos, (Vec2{600, 600}));
    EXPECT_EQ(item(4).pos, (Vec2{-100, -100}));
}

// A single item lands where it was, yet the arrangement is still one undo step and marks the board
// changed.
TEST_F(Edit, GridOfOneItemStillTakesAStep) {
    board({image(1, {7, 9}, {30, 40})}, {1});
    arrange_grid(app, false);
    EXPECT_EQ(item(1).pos, (Vec2{7, 9}));
    EXPECT_EQ(app.undo_stack.size(), 1u);
    EXPECT_TRUE(app.dirty_since);

    // A frame alone leaves nothing to arrange, so no step is taken.
    board({frame_item(1, {0, 0}, {10, 10})}, {1});  // nothing arrangeable: no step
    arrange_grid(app, false);
    EXPECT_TRUE(app.undo_stack.empty());
}

// Items 1, 2 and 3 all centre at 50. By x, 2 and 3 (both at 10) come first in list order, then 1.
// Items 5 and 6 centre at -5 and differ only in the sign of zero, and -0 goes first. Item 4,
// centred at 205, is last.
TEST_F(Edit, ReadingOrderIsStableByCentreThenX) {
    // Equal centres (y + h / 2 = 50) are ordered by x; equal x keeps the list order.
    const std::vector<Item> items{image(1, {30, 0}, {10, 100}), image(2, {10, 25}, {10, 50}),
                                  image(3, {10, 40}, {10, 20}), image(4, {0, 200}, {10, 10}),
                                  image(5, {0.0f, -10}, {10, 10}), image(6, {-0.0f, -10}, {10, 10})};
    std::vector<std::size_t> order{0, 1, 2, 3, 4, 5};
    sort_by_reading_order(items, order);
    EXPECT_EQ(order, (std::vector<std::size_t>{5, 4, 1, 2, 0, 3}));  // -0 before +0

    // Above 20 items the other sort gives the same stable order.
    std::vector<Item> many;
    // All heights are 2, so ordering by centre equals ordering by pos.y, which lets the check
    // below compare pos.y directly.
    for (std::uint64_t i = 0; i < 45; ++i) many.push_back(image(i, {float(i % 3), float(i % 5) * 10}, {1, 2}));
    std::vector<std::size_t> merged(many.size());
    for (std::size_t i = 0; i < merged.size(); ++i) merged[i] = i;
    sort_by_reading_order(many, merged);
    for (std::size_t k = 1; k < merged.size(); ++k) {
        const Item& a = many[merged[k - 1]];
        const Item& b = many[merged[k]];
        const bool ordered = a.pos.y < b.pos.y || (a.pos.y == b.pos.y && (a.pos.x < b.pos.x ||
                                                   (a.pos.x == b.pos.x && merged[k - 1] < merged[k])));
        EXPECT_TRUE(ordered) << k;
    }
}

// The heights sort to 50, 100, 200 and 400, and the upper of the two middle ones is 200, so each
// image is scaled to height 200. Cells of 200 plus 16 stack the rows at 0, 216 and 432.
TEST_F(Edit, SameHeightUsesTheUpperMedian) {
    board({image(1, {0, 0}, {300, 100}), image(2, {1000, 0}, {50, 50}), image(3, {2000, 0}, {100, 200}),
           image(4, {3000, 0}, {40, 400})},
          {1, 2, 3, 4});
    arrange_grid(app, true);
    EXPECT_EQ(item(1).size, (Vec2{600, 200}));
    EXPECT_EQ(item(2).size, (Vec2{200, 200}));
    EXPECT_EQ(item(3).size, (Vec2{100, 200}));
    EXPECT_EQ(item(4).size, (Vec2{20, 200}));
    // Reading order by the centres before scaling: 2, 1, 3, 4. L = max(600,
    // sqrt(1.6 x 216 x (216 + 616 + 116 + 36))) = 600: rows 2 | 1 | 3 4.
    EXPECT_EQ(item(2).pos, (Vec2{0, 0}));
    EXPECT_EQ(item(1).pos, (Vec2{0, 216}));
    EXPECT_EQ(item(3).pos, (Vec2{0, 432}));
    EXPECT_EQ(item(4).pos, (Vec2{116, 432}));
}

// The heights 0, 50 and 100 give a median of 50, so item 3 goes from 80 x 100 to 40 x 50, while
// the zero-height item keeps its size.
TEST_F(Edit, SameHeightWithZeroHeightsStaysFinite) {
    // A zero-height item has no aspect to keep; a zero median would make all vanish.
    board({image(1, {0, 0}, {100, 0}), image(2, {0, 100}, {50, 50}), image(3, {0, 200}, {80, 100})}, {1, 2, 3});
    arrange_grid(app, true);
    EXPECT_EQ(item(1).size, (Vec2{100, 0}));  // median 50
    EXPECT_EQ(item(2).size, (Vec2{50, 50}));
    EXPECT_EQ(item(3).size, (Vec2{40, 50}));
    // Two zero heights make the median 0, and scaling is then skipped altogether.
    board({image(1, {0, 0}, {100, 0}), image(2, {0, 100}, {50, 0}), image(3, {0, 200}, {80, 100})}, {1, 2, 3});
    arrange_grid(app, true);
    EXPECT_EQ(item(3).size, (Vec2{80, 100}));  // median 0: no scaling
    for (const Item& i : app.board.items) EXPECT_TRUE(finite(i));
    // Negative and huge sizes from a hand-edited file: the rows stay finite.
    board({image(1, {0, 0}, {-500, -500}), image(2, {0, 0}, {FLT_MAX, FLT_MAX}), image(3, {5, 5}, {FLT_MAX, 1})});
    // Nothing is selected here, so all three are arranged from their hand-edited sizes.
    arrange_grid(app, false);
    for (const Item& i : app.board.items) EXPECT_TRUE(finite(i)) << i.id;
}

// ---- the frame around the selection ---------------------------------------------------------------------

TEST_F(Edit, AFrameAroundTheSelectionOpensItsTitleEditor) {
    // The selection spans 100 to 400 by 200 to 350. The frame adds 24 on the sides and bottom and
    // 58 (24 plus 34) above, giving (76, 142) to (424, 374). It takes id 10 from next_id.
    board({image(1, {100, 200}, {50, 50}), note_item(2), image(3, {300, 250}, {100, 100})}, {1, 3});
    app.board.next_id = 10;
    frame_around_selection(app, {0, 0}, {0, 0});
    const Item& frame = app.board.items.back();
    EXPECT_EQ(frame.id, 10u);
    EXPECT_EQ(app.board.next_id, 11u);
    EXPECT_EQ(frame.pos, (Vec2{76, 142}));
    EXPECT_EQ(frame.size, (Vec2{348, 232}));  // to (424, 374)
    EXPECT_EQ(frame.kind, Kind(kind::Frame{"Untitled"}));
    EXPECT_TRUE(frame.file.empty());
    EXPECT_EQ(frame.crop, CropRect{});
    EXPECT_FALSE(frame.locked || frame.pinned || frame.flip_x || frame.rotation);
    // The new frame becomes the only selection and opens its title editor with focus, not the note
    // editor.
    EXPECT_EQ(app.selection, (Selection{10}));
    EXPECT_EQ(app.text_edit.editing_item, std::optional<std::uint64_t>(10));
    EXPECT_FALSE(app.text_edit.note_edit);
    EXPECT_TRUE(app.text_edit.focus_editor);
    EXPECT_EQ(app.undo_stack.size(), 1u);
    // One undo removes the frame, and pruning then empties the selection, since id 10 is gone.
    undo(app);
    EXPECT_EQ(ids_of(app.board.items), (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_TRUE(app.selection.empty());
}

TEST_F(Edit, AFrameWithNothingSelectedStartsAtTheCommandPoint) {
    // Nothing selected, or only ids of items that are gone.
    for (const Selection& selection : {Selection{}, Selection{77}}) {
        board({image(1)}, selection);
        app.board.view = View{{100, 50}, 2.0f};
        const ScreenRect canvas{{10, 20}, {1290, 820}};
        // The pointer is passed as outside the canvas, so the command point is the canvas centre
        // (650, 420). In board space that is ((650 - 10 - 100) / 2, (420 - 20 - 50) / 2) = (270,
        // 175). The frame's top-left goes there, at a size of 640 x 420.
        frame_around_selection(app, canvas.min, canvas.center());  // the pointer outside the canvas
        const Item& frame = app.board.items.back();
        EXPECT_EQ(frame.pos, (Vec2{(650 - 10 - 100) / 2.0f, (420 - 20 - 50) / 2.0f}));
        EXPECT_EQ(frame.size, (Vec2{640, 420}));
        EXPECT_EQ(app.selection, (Selection{frame.id}));
    }
    board({}, {});
    // Zoom 0 would divide by zero when mapping the point to the board, yet the frame must come out
    // finite.
    app.board.view = View{{0, 0}, 0.0f};  // no zoom: still a finite place
    frame_around_selection(app, {0, 0}, {5, 0});
    EXPECT_TRUE(finite(app.board.items.back()));
}

TEST_F(Edit, AFrameEndsTheRunningEditFirst) {
    // A new note, still empty, is being edited: it goes away with its own undo step,
    // and the frame is made around what remains.
    board({image(1, {0, 0}, {10, 10})}, {});
    // This snapshot stands for the empty note's creation. When the edit ends, the note and this
    // step both go, which leaves exactly one step on the stack afterwards.
    push_undo_snapshot(app);  // the note's creation
    app.board.items.push_back(note_item(2, ""));
    app.board.items.back().pos = {1000, 1000};
    app.board.next_id = 3;
    app.selection = {1, 2};
    app.text_edit.editing_item = 2;
    frame_around_selection(app, {0, 0}, {0, 0});
    EXPECT_EQ(ids_of(app.board.items), (std::vector<std::uint64_t>{1, 3}));
    // Only item 1 remains: 10 + 48 wide and 10 + 58 + 24 high.
    EXPECT_EQ(app.board.items.back().size, (Vec2{58, 92}));
    EXPECT_EQ(app.text_edit.editing_item, std::optional<std::uint64_t>(3));
    ASSERT_EQ(app.undo_stack.size(), 1u);
    undo(app);
    EXPECT_EQ(ids_of(app.board.items), (std::vector<std::uint64_t>{1}));
}

// ---- through the frame ------------------------------------------------------------------------------------

class EditFrame : public ::testing::Test {
protected:
    // Each test gets its own board folder in a temporary directory.
    void SetUp() override {
        ASSERT_TRUE(testing::private_board_folder(dir_.path(), board_dir_));
    }
    // Same id rule as the Edit fixture. The help overlay is hidden and the clipboard is cleared,
    // so the key events below reach the board commands.
    BoardApp make_app(std::vector<Item> items) {
        BoardApp app = board_app_new(board_dir_, clock_.clock());
        app.board.items = std::move(items);
        std::uint64_t next = 0;
        for (const Item& item : app.board.items) next = std::max(next, item.id + 1);
        app.board.next_id = next;
        app.show_help = false;
        app.clipboard.reset();
        return app;
    }
    // Key events in one frame: each pressed, then `repeats` automatic repeats, then released.
    static FrameInput keys(Key key, Modifiers modifiers, int repeats = 0,
                           std::optional<ScreenPoint> pointer = ScreenPoint{100, 100}) {
        FrameInput input;
        // Fills every slot with a repeat, then makes the first a fresh press and the last a
        // release, so there are repeats + 2 events. With 149 repeats, the press and the repeats
        // give 150 actions.
        input.events.assign(std::size_t(repeats) + 2, KeyEvent{key, true, true, modifiers});
        input.events.front() = KeyEvent{key, true, false, modifiers};
        input.events.back() = KeyEvent{key, false, false, modifiers};
        input.modifiers = modifiers;
        input.pointer = pointer;
        return input;
    }

    testing::TempDir dir_;
    std::filesystem::path board_dir_;
    testing::FakeClock clock_;
    testing::Headless headless_{clock_};
};

// After moves to -1 through -200, 150 undos leave x at -50 with 50 and 150 snapshots. Both
// selected ids still exist, so the selection survives. Ctrl+Y with 9 repeats redoes 10 steps to
// -60, and Ctrl+Shift+Z redoes one more, to -61.
TEST_F(EditFrame, HeldCtrlZWalksBackOneStepARepeatAndCtrlYComesBack) {
    std::vector<Item> items;
    for (std::uint64_t i = 0; i < 300; ++i) items.push_back(image(i, {float(i) * 120, 0}));
    BoardApp app = make_app(std::move(items));
    for (int i = 1; i <= 200; ++i) move_first_to(app, float(-i));
    app.selection = {0, 5};
    headless_.frame(app, keys(Key::Z, Modifiers{.ctrl = true}, 149));  // 150 undo steps
    EXPECT_EQ(app.board.items.front().pos.x, -50.0f);
    EXPECT_EQ(app.undo_stack.size(), 50u);
    EXPECT_EQ(app.redo_stack.size(), 150u);
    EXPECT_EQ(app.selection, (Selection{0, 5}));
    headless_.frame(app, keys(Key::Y, Modifiers{.ctrl = true}, 9));
    EXPECT_EQ(app.board.items.front().pos.x, -60.0f);
    headless_.frame(app, keys(Key::Z, Modifiers{.ctrl = true, .shift = true}));
    EXPECT_EQ(app.board.items.front().pos.x, -61.0f);
}

// With no pointer, the command point is the canvas centre (640, 400). In board space that is ((640
// - 40) / 0.5, 400 / 0.5) = (1200, 800). The frame takes the same 640 x 420 size as above.
TEST_F(EditFrame, CtrlGWithNothingSelectedAndThePointerAwayFramesAtTheCanvasCentre) {
    BoardApp app = make_app({image(1, {0, 0}, {50, 50})});
    app.board.view = View{{40, 0}, 0.5f};
    headless_.frame(app, keys(Key::G, Modifiers{.ctrl = true}, 0, std::nullopt));
    ASSERT_EQ(app.board.items.size(), 2u);
    const Item& frame = app.board.items.back();
    EXPECT_EQ(frame.kind, Kind(kind::Frame{"Untitled"}));
    EXPECT_EQ(frame.pos, (Vec2{(640 - 40) / 0.5f, 400 / 0.5f}));  // the headless canvas is 1280 x 800
    EXPECT_EQ(frame.size, (Vec2{640, 420}));
    EXPECT_EQ(app.selection, (Selection{frame.id}));
    EXPECT_EQ(app.text_edit.editing_item, std::optional<std::uint64_t>(frame.id));
    EXPECT_EQ(app.undo_stack.size(), 1u);
}

// G with nothing selected arranges all four, giving the layout of FourSquaresMakeTwoRowsOfTwo.
// Shift+G then scales the two selected images to their median height, and each key is one undo
// step.
TEST_F(EditFrame, GAndShiftGArrangeThroughTheKeyTable) {
    BoardApp app = make_app({image(1, {300, 500}, {100, 100}), image(2, {40, 20}, {100, 100}),
                             image(3, {900, 80}, {100, 100}), image(4, {10, 700}, {100, 100})});
    headless_.frame(app, keys(Key::G, Modifiers{}));  // nothing selected: all of them
    EXPECT_EQ(find_item(app.board, 4)->pos, (Vec2{126, 136}));
    app.selection = {1, 2};
    find_item(app.board, 1)->size = {300, 100};
    find_item(app.board, 2)->size = {50, 50};
    headless_.frame(app, keys(Key::G, Modifiers{.shift = true}));
    EXPECT_EQ(find_item(app.board, 1)->size, (Vec2{300, 100}));  // median of 50 and 100: 100
    EXPECT_EQ(find_item(app.board, 2)->size, (Vec2{100, 100}));
    EXPECT_EQ(app.undo_stack.size(), 2u);
}

}  // namespace
}  // namespace plume
