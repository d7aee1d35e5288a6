// The radial menu, run headless through the real frame: opening on Q, the sector
// rule, releasing Q and pressing a button over a wedge, and what it draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/edit/note_edit.h"
#include "app/panels/radial_menu.h"
#include "headless.h"

namespace plume {
namespace {

using testing::FakeClock;
using testing::Headless;
using testing::TempDir;

// Expected menu centre when Q comes with no pointer or one off the canvas, such as {-5, 300}; the
// sector tests also measure around it. It lies inside image A (540–740 by 300–500), so opening
// there selects A.
constexpr ScreenPoint kCentre{640, 400};
// Sectors 0, 1 and 2 all show this refusal when nothing is selected, so the release cases tell
// those sectors apart only by the other sectors' texts.
constexpr const char* kFindMoreRefusal = "Select an image to find more like it";

// The point at `degrees` clockwise from straight up and `distance` points from `c`.
ScreenPoint at_angle(ScreenPoint c, double degrees, double distance) {
    // Degrees become radians. x takes the sine and y the negated cosine because screen y grows
    // downward, so 0° is straight up and 90° is to the right. For example, 90° at 100 from (640,
    // 400) gives (740, 400), and 180° at 100 gives (640, 500).
    const double phi = degrees * std::numbers::pi / 180.0;
    return {float(c.x + distance * std::sin(phi)), float(c.y - distance * std::cos(phi))};
}

// A frame with only the pointer set and no events; nullopt stands for a frame with no hover
// position.
FrameInput hover(std::optional<ScreenPoint> pointer) {
    FrameInput input;
    input.pointer = pointer;
    return input;
}

// The modifiers go both into the key event and into the frame's held-modifier state, so the code
// sees a Ctrl release either way. `repeat` marks an auto-repeat press, which must neither open nor
// move the menu.
FrameInput q_key(std::optional<ScreenPoint> pointer, bool pressed, bool repeat = false, bool ctrl = false) {
    FrameInput input = hover(pointer);
    KeyEvent key{Key::Q, pressed, repeat, {}};
    key.modifiers.ctrl = ctrl;
    input.modifiers = key.modifiers;
    input.events.push_back(key);
    return input;
}

// The press is given both as an event and as the button's held state, as a real press would
// arrive.
FrameInput button_press(PointerButton button, ScreenPoint pos) {
    FrameInput input = hover(pos);
    input.events.push_back(PointerButtonEvent{button, true, pos, {}});
    input.buttons_down[std::size_t(button)] = true;
    return input;
}

class RadialMenu : public ::testing::Test {
protected:
    void SetUp() override {
        testing::use_private_home(dir_.path());
        board_dir_ = dir_ / "board";
        // A solid 8×8 image in one colour; the palette case later expects exactly {200, 30, 30} as
        // its only colour.
        testing::put_png(board_dir_, "red.png", testing::solid_image(8, 8, {200, 30, 30, 255}));
    }
    // An empty board, or one with an image A (id 1) around the canvas centre and a
    // note B (id 2) to its left.
    BoardApp make_app(bool with_items = true) {
        BoardApp app = board_app_new(board_dir_, clock_.clock());
        if (with_items) {
            // At the default view, image A covers 540–740 by 300–500, so (600, 350) and kCentre
            // lie over it, while (900, 200) and (1000, 700) lie on empty canvas.
            app.board.items.push_back(testing::image_item(1, "red.png", {540, 300}, {200, 200}));
            Item note = testing::note_item(2);
            note.pos = {100, 100};
            app.board.items.push_back(note);
            // New items get ids from 3 upward, so a palette or note added by a test never reuses
            // A's or B's id.
            app.board.next_id = 3;
        }
        return app;
    }
    // Opens the menu with Q at `centre` and releases it at `release`.
    void hold_q(BoardApp& app, ScreenPoint centre, std::optional<ScreenPoint> release) {
        // The press frame fixes the centre. The hover frame then moves the pointer to the release
        // point before the release frame, so the sector that runs is the one under `release`. A
        // failed ASSERT here ends only this helper, not the calling test.
        headless_.frame(app, q_key(centre, true));
        ASSERT_TRUE(app.radial_menu.open) << "Q did not open the menu";
        headless_.frame(app, hover(release));
        headless_.frame(app, q_key(release, false));
    }
    // Empty text when no status is shown, so the cases compare against "" for "nothing reported".
    std::string status(const BoardApp& app) const { return app.status ? app.status->text : ""; }
    std::size_t notes(const BoardApp& app) const {
        return std::size_t(std::count_if(app.board.items.begin(), app.board.items.end(), [](const Item& item) {
            return std::holds_alternative<kind::Note>(item.kind);
        }));
    }

    TempDir dir_;
    std::filesystem::path board_dir_;
    FakeClock clock_;
    // Declared after clock_, so member order constructs the clock before the Headless runner that
    // takes it.
    Headless headless_{clock_};
};

// ---- the sector rule ------------------------------------------------------------------

TEST(RadialSector, DirectionsAndTheDeadCentre) {
    // Eight 45° sectors numbered clockwise, with sector 0 spanning −22.5° to 22.5°. That is why
    // 22.4 and 22.6 fall on either side of a border, as do 337.4 and 337.6. Below the dead radius
    // (33.9 gives none, 34 gives sector 2), no sector is chosen, and a distance of 300 beyond the
    // ring still gives sector 6.
    struct Case {
        double degrees;
        double distance;
        std::optional<int> sector;
    };
    const Case cases[] = {
        {0, 100, 0},       {22.4, 100, 0},  {22.6, 100, 1},   {90, 100, 2},    {135, 50, 3},
        {180, 118, 4},     {225, 100, 5},   {270, 300, 6},    {315, 100, 7},   {337.4, 100, 7},
        {337.6, 100, 0},   {350, 100, 0},   {359.99, 100, 0}, {-10, 100, 0},   {20, 20, std::nullopt},
        {90, 33.9, std::nullopt},           {90, 34, 2},      {0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(radial_sector(kCentre, at_angle(kCentre, c.degrees, c.distance)), c.sector)
            << c.degrees << "° at " << c.distance;
    }
}

// The wedges are drawn turned 0.01 radians clockwise from their sectors, so only the
// arcs' last corners (k = 8) cross into the next sector.
TEST(RadialSector, EveryWedgeIsDrawnOverItsOwnSector) {
    for (int i = 0; i < kRadialSectorCount; ++i) {
        const std::array<ScreenPoint, 18> wedge = radial_wedge(kCentre, i);
        for (std::size_t k = 0; k < wedge.size(); ++k) {
            // Corner 9 is skipped together with corner 8, so only 16 of the 18 corners are checked
            // per wedge.
            if (k == 8 || k == 9) continue;
            // Corners of the inner arc lie on the dead centre's edge; push them out a little.
            const ScreenPoint p = wedge[k];
            // Scaling by 1.01 about the centre keeps each corner's angle. Inner corners leave the
            // dead radius, and outer ones go just past the ring, where a sector is still reported.
            const ScreenPoint out{kCentre.x + (p.x - kCentre.x) * 1.01f, kCentre.y + (p.y - kCentre.y) * 1.01f};
            EXPECT_EQ(radial_sector(kCentre, out), i) << "wedge " << i << " corner " << k;
        }
        // The first vertex lies on the outer ring and the last on the dead-centre circle, within
        // 1e-3.
        EXPECT_NEAR(std::hypot(wedge[0].x - kCentre.x, wedge[0].y - kCentre.y), kRadialOuterRadius, 1e-3);
        EXPECT_NEAR(std::hypot(wedge[17].x - kCentre.x, wedge[17].y - kCentre.y), kRadialDeadRadius, 1e-3);
    }
}

// ---- opening --------------------------------------------------------------------------

TEST_F(RadialMenu, QOpensAtTheCommandPointAndSelectsAnUnselectedItemAlone) {
    // A pointer over an unselected item replaces the selection with that item alone. The last two
    // empty-pointer cases open at kCentre and select A, which lies under kCentre, rather than
    // keeping note B.
    struct Case {
        const char* what;
        std::optional<ScreenPoint> pointer;
        Selection before;
        ScreenPoint centre;
        Selection after;
    };
    const Case cases[] = {
        {"over an unselected image", ScreenPoint{600, 350}, {2}, {600, 350}, {1}},
        {"over a selected image", ScreenPoint{600, 350}, {1, 2}, {600, 350}, {1, 2}},
        {"over empty canvas", ScreenPoint{1000, 700}, {2}, {1000, 700}, {2}},
        {"with no hover position", std::nullopt, {2}, kCentre, {1}},
        {"outside the canvas", ScreenPoint{-5, 300}, {2}, kCentre, {1}},
        {"on the canvas edge", ScreenPoint{0, 800}, {}, {0, 800}, {}},
    };
    for (const Case& c : cases) {
        BoardApp app = make_app();
        app.selection = c.before;
        headless_.frame(app, q_key(c.pointer, true));
        EXPECT_TRUE(app.radial_menu.open) << c.what;
        EXPECT_EQ(app.radial_menu.center, c.centre) << c.what;
        EXPECT_EQ(app.selection, c.after) << c.what;
        // Selecting through Q must not mark the board as changed.
        EXPECT_FALSE(app.dirty_since) << c.what;
    }
}

// A repeat with no menu open does nothing. Once open, neither repeats nor a second non-repeat
// press at (100, 100), where note B lies, moves the centre or selects anything.
TEST_F(RadialMenu, KeyRepeatsNeitherOpenNorMoveTheMenu) {
    BoardApp app = make_app();
    headless_.frame(app, q_key(ScreenPoint{900, 600}, true, /*repeat=*/true));
    EXPECT_FALSE(app.radial_menu.open) << "a repeat alone opened the menu";

    headless_.frame(app, q_key(ScreenPoint{900, 600}, true));
    ASSERT_TRUE(app.radial_menu.open);
    for (int i = 0; i < 3; ++i) headless_.frame(app, q_key(ScreenPoint{950.0f + 20.0f * float(i), 650}, true, true));
    headless_.frame(app, q_key(ScreenPoint{100, 100}, true));  // a second press without a release
    EXPECT_TRUE(app.radial_menu.open);
    EXPECT_EQ(app.radial_menu.center, (ScreenPoint{900, 600}));
    EXPECT_EQ(app.selection, Selection{}) << "the later events selected the note under them";
}

// ---- releasing Q --------------------------------------------------------------------------

// Nothing selected, so each action shows what it runs: the find-more actions and the
// palette refuse with their own texts, the note appears at the menu centre.
TEST_F(RadialMenu, ReleasingQRunsTheSectorUnderThePointer) {
    struct Case {
        double degrees;
        double distance;
        std::string status;
        std::size_t notes;
    };
    // Sector borders lie at 22.5° + 45°·k, so each pair of angles straddles one: 112.4 is sector 2
    // and 112.6 is sector 3 (colours). 180 is sector 4, 270 is sector 6 (crop), 337.4 is sector 7
    // (note), and 45° at 20 is inside the dead centre.
    const Case cases[] = {
        {22.4, 100, kFindMoreRefusal, 0},   // sector 0
        {22.6, 100, kFindMoreRefusal, 0},   // sector 1
        {112.4, 100, kFindMoreRefusal, 0},  // sector 2
        {112.6, 100, "Select images to extract colors from", 0},
        {180, 100, "Select images first", 0},
        {270, 100, "Select one image to crop", 0},
        {337.4, 100, "", 1},                // sector 7: the note
        {350, 100, kFindMoreRefusal, 0},    // sector 0 again
        {45, 20, "", 0},                    // the dead centre
    };
    for (const Case& c : cases) {
        // An empty board, so Q selects nothing and each action meets an empty selection.
        BoardApp app = make_app(/*with_items=*/false);
        hold_q(app, {300, 300}, at_angle({300, 300}, c.degrees, c.distance));
        EXPECT_FALSE(app.radial_menu.open) << c.degrees;
        EXPECT_EQ(status(app), c.status) << c.degrees << "° at " << c.distance;
        EXPECT_EQ(notes(app), c.notes) << c.degrees;
        // The note's editor took the focus as it opened; the next case's program starts
        // with no input holding it.
        commit_note_edit(app);
        headless_.frame(app);
    }
}

TEST_F(RadialMenu, QOverAnImageReleasedOnEachWedgeActsOnThatImage) {
    {   // 100 points right of the centre: the web search, which refuses nothing with an image
        // Q over A replaces the selection {2} with {1}, and releasing straight right (90°, sector
        // 2) runs the web search with no status.
        BoardApp app = make_app();
        app.selection = {2};
        hold_q(app, {600, 350}, ScreenPoint{700, 350});
        EXPECT_EQ(app.selection, Selection{1});
        EXPECT_EQ(status(app), "");
        EXPECT_FALSE(app.radial_menu.open);
    }
    {
        BoardApp app = make_app();
        // 180° is sector 4, which sets the three-tone value analysis on A.
        hold_q(app, {600, 350}, at_angle({600, 350}, 180, 60));
        EXPECT_EQ(app.board.items[0].analysis, Analysis::Values3);
        EXPECT_EQ(status(app), "Values: 3 tones");
    }
    {
        BoardApp app = make_app();
        // 225° is sector 5, the rule-of-thirds guide.
        hold_q(app, {600, 350}, at_angle({600, 350}, 225, 60));
        EXPECT_EQ(app.board.items[0].guide, Guide::Thirds);
        EXPECT_EQ(status(app), "Rule of thirds");
    }
    {
        BoardApp app = make_app();
        // 270° is sector 6, which puts A into crop mode.
        hold_q(app, {600, 350}, at_angle({600, 350}, 270, 60));
        EXPECT_EQ(app.crop_item, std::optional<std::uint64_t>(1));
    }
    {
        BoardApp app = make_app();
        // 135° is sector 3. Extraction only starts on release; the palette item comes in a later
        // frame, added as the third item.
        hold_q(app, {600, 350}, at_angle({600, 350}, 135, 60));
        EXPECT_EQ(status(app), "Extracting colors\u2026");
        auto palette_placed = [&] {
            return app.board.items.size() == 3 && std::holds_alternative<kind::Palette>(app.board.items[2].kind);
        };
        // Frames keep running until the palette is on the board.
        ASSERT_TRUE(headless_.frames_until(app, palette_placed));
        EXPECT_EQ(std::get<kind::Palette>(app.board.items[2].kind).colors, (std::vector<Rgb>{{200, 30, 30}}));
    }
}

TEST_F(RadialMenu, TheNoteLandsAtTheMenuCentreNotAtTheRelease) {
    BoardApp app = make_app(/*with_items=*/false);
    // Offset (40, −20) and zoom 2. The note should land at ((300 − 40) / 2, (200 + 20) / 2) =
    // (130, 110), not at the release point 110 away at 315°, which is sector 7.
    app.board.view = View{{40, -20}, 2.0f};
    const ScreenPoint centre{300, 200};
    hold_q(app, centre, at_angle(centre, 315, 110));
    ASSERT_EQ(app.board.items.size(), 1u);
    const Item& note = app.board.items[0];
    EXPECT_TRUE(std::holds_alternative<kind::Note>(note.kind));
    EXPECT_EQ(note.pos, (Vec2{130, 110}));  // (centre − offset) / zoom
    EXPECT_EQ(app.selection, Selection{note.id});
    EXPECT_EQ(app.text_edit.editing_item, std::optional<std::uint64_t>(note.id));
}

TEST_F(RadialMenu, QReleasedWithCtrlLeavesTheMenuOpenForTheNextRelease) {
    BoardApp app = make_app(/*with_items=*/false);
    headless_.frame(app, q_key(ScreenPoint{300, 300}, true));
    // Releasing with Ctrl held at 90° (sector 2) runs nothing and keeps the menu open. The next
    // plain release, with no press in between, runs whatever is under it then.
    headless_.frame(app, q_key(ScreenPoint{400, 300}, false, false, /*ctrl=*/true));
    EXPECT_TRUE(app.radial_menu.open);
    EXPECT_EQ(status(app), "");
    headless_.frame(app, q_key(ScreenPoint{300, 400}, false));  // now straight down: the study view
    EXPECT_FALSE(app.radial_menu.open);
    EXPECT_EQ(status(app), "Select images first");
}

// A release with no hover position closes the menu without running a sector; a later release with
// the menu closed changes nothing.
TEST_F(RadialMenu, ReleasingWithoutAHoverPositionOrWhileClosedRunsNothing) {
    BoardApp app = make_app(/*with_items=*/false);
    hold_q(app, {300, 300}, std::nullopt);
    EXPECT_FALSE(app.radial_menu.open);
    EXPECT_EQ(status(app), "");
    EXPECT_TRUE(app.board.items.empty());

    headless_.frame(app, q_key(ScreenPoint{300, 500}, false));  // closed: a stray release
    EXPECT_FALSE(app.radial_menu.open);
    EXPECT_TRUE(app.board.items.empty());
    EXPECT_EQ(status(app), "");
}

// ---- pressing a button ----------------------------------------------------------------

TEST_F(RadialMenu, APressRunsTheSectorUnderItClosesTheMenuAndStartsNoGesture) {
    struct Case {
        PointerButton button;
        double degrees;
        double distance;
        Guide guide;
    };
    // The first two presses at 225° run sector 5 on the selected image. The Middle press at
    // distance 20 is in the dead centre, so it closes the menu with nothing run.
    const Case cases[] = {
        {PointerButton::Secondary, 225, 80, Guide::Thirds},  // would pan
        {PointerButton::Primary, 225, 80, Guide::Thirds},    // would box-select
        {PointerButton::Middle, 225, 20, Guide::None},       // the dead centre: nothing runs
    };
    // (900, 200) lies off A, so Q there keeps {1} selected and the action targets A.
    const ScreenPoint centre{900, 200};  // over empty canvas; the image stays selected
    for (const Case& c : cases) {
        BoardApp app = make_app();
        app.selection = {1};
        headless_.frame(app, q_key(centre, true));
        const ScreenPoint at = at_angle(centre, c.degrees, c.distance);
        headless_.frame(app, button_press(c.button, at));
        EXPECT_FALSE(app.radial_menu.open);
        EXPECT_EQ(app.board.items[0].guide, c.guide);
        EXPECT_EQ(app.selection, Selection{1});
        EXPECT_FALSE(gesture_in_progress(app.gesture));

        // A follow-up frame that holds the button and moves 30 points: had the press started a
        // gesture, it would pan the view or box-select.
        FrameInput drag = hover(at + ScreenPoint{30, 30});
        drag.pointer_delta = {30, 30};
        drag.buttons_down[std::size_t(c.button)] = true;
        headless_.frame(app, drag);
        EXPECT_EQ(app.board.view.offset, (Vec2{0, 0})) << "the press panned";
        EXPECT_EQ(app.selection, Selection{1}) << "the press box-selected";
        // A frame with no buttons held, ending the press before Q's release.
        headless_.frame(app, hover(at));

        // Q, still held, is released afterwards: the menu is closed, nothing more runs.
        const std::size_t undo = app.undo_stack.size();
        // Q's release at a sector-5 point must add no undo step, because the press already closed
        // the menu.
        headless_.frame(app, q_key(at_angle(centre, 225, 80), false));
        EXPECT_EQ(app.undo_stack.size(), undo);
        EXPECT_EQ(app.board.items[0].guide, c.guide);
    }
}

// With the menu closed, a primary press over A selects it as the canvas normally would.
TEST_F(RadialMenu, APressWhileClosedIsTheCanvasOwn) {
    BoardApp app = make_app();
    headless_.frame(app, button_press(PointerButton::Primary, {600, 350}));
    EXPECT_EQ(app.selection, Selection{1});
    EXPECT_FALSE(app.radial_menu.open);
}

// ---- closing by Escape, and the note editor's focus ---------------------------------------

TEST_F(RadialMenu, EscapeClosesTheMenuOnlyOutsideCropMode) {
    BoardApp app = make_app();
    app.selection = {1};
    headless_.frame(app, q_key(ScreenPoint{900, 200}, true));
    FrameInput x_key = hover(ScreenPoint{900, 200});
    // X is pressed while the menu is open and A is selected, putting A into crop mode.
    x_key.events.push_back(KeyEvent{Key::X, true, false, {}});
    headless_.frame(app, x_key);
    ASSERT_EQ(app.crop_item, std::optional<std::uint64_t>(1));

    FrameInput escape = hover(ScreenPoint{900, 200});
    escape.events.push_back(KeyEvent{Key::Escape, true, false, {}});
    // The first Escape only leaves crop mode; the second one closes the menu, and the selection
    // survives both.
    headless_.frame(app, escape);
    EXPECT_FALSE(app.crop_item);
    EXPECT_TRUE(app.radial_menu.open);
    headless_.frame(app, escape);
    EXPECT_FALSE(app.radial_menu.open);
    EXPECT_EQ(app.selection, Selection{1});
}

TEST_F(RadialMenu, QTypedIntoTheNoteEditorOpensNoMenu) {
    BoardApp app = make_app(/*with_items=*/false);
    hold_q(app, {300, 300}, at_angle({300, 300}, 315, 80));  // a new note, its editor focused
    ASSERT_EQ(notes(app), 1u);
    // The new note's editor takes the keyboard focus in this frame, per the existing comment.
    headless_.frame(app, hover(ScreenPoint{900, 600}));  // the editor takes the focus
    FrameInput typed = q_key(ScreenPoint{900, 600}, true);
    // The Q press and its typed text arrive in one frame. The text goes to the focused editor, and
    // the press opens no menu.
    typed.events.emplace_back(std::in_place_type<TextEvent>, TextEvent{"q"});
    headless_.frame(app, typed);
    headless_.frame(app, q_key(ScreenPoint{900, 600}, false));
    EXPECT_FALSE(app.radial_menu.open);
    EXPECT_EQ(std::get<kind::Note>(app.board.items[0].kind).text, "q");
}

// ---- drawing --------------------------------------------------------------------------

const ImDrawList* radial_layer() {
    // Reads the draw data of the last rendered frame and returns the draw list owned by the menu's
    // window name. It returns nullptr when the menu drew nothing.
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; i < data->CmdListsCount; ++i) {
        const char* owner = data->CmdLists[i]->_OwnerName;
        if (owner && std::string_view(owner) == "plumedeck-radial") return data->CmdLists[i];
    }
    return nullptr;
}

TEST_F(RadialMenu, DrawnOnTopWithTheHoveredWedgeHighlighted) {
    BoardApp app = make_app();
    headless_.frame(app, hover(ScreenPoint{900, 200}));
    EXPECT_EQ(radial_layer(), nullptr) << "drawn while closed";

    // The press opens the menu at (900, 200), and the next frame hovers 90 points out at 135°,
    // inside sector 3.
    headless_.frame(app, q_key(ScreenPoint{900, 200}, true));
    const ScreenPoint pointer = at_angle({900, 200}, 135, 90);  // sector 3
    headless_.frame(app, hover(pointer));
    ASSERT_TRUE(app.radial_menu.open);
    const ImDrawList* layer = radial_layer();
    ASSERT_NE(layer, nullptr);
    const ImDrawData* data = ImGui::GetDrawData();
    // The last command list is drawn last, so being last means the menu is on top.
    EXPECT_EQ(data->CmdLists[data->CmdListsCount - 1], layer) << "another layer is drawn over the menu";

    // Premultiplied colours: the hovered wedge's fill, the other wedges', the discs.
    const ImU32 hovered = IM_COL32(66, 116, 185, 217);
    const ImU32 wedge = IM_COL32(44, 46, 52, 255);
    ImVec2 sum(0, 0);
    int hovered_vertices = 0;
    int wedge_vertices = 0;
    bool dark_disc = false;
    bool hub = false;
    // Counts vertices by exact colour. The hovered wedge's positions are summed so that their mean
    // can be located afterwards.
    for (const ImDrawVert& v : layer->VtxBuffer) {
        if (v.col == hovered) {
            ++hovered_vertices;
            sum = ImVec2(sum.x + v.pos.x, sum.y + v.pos.y);
        }
        wedge_vertices += v.col == wedge;
        dark_disc = dark_disc || v.col == IM_COL32(0, 0, 0, 150);
        hub = hub || v.col == IM_COL32(30, 31, 34, 255);
    }
    ASSERT_GT(hovered_vertices, 0);
    // Equal vertex counts for every wedge mean the seven unhovered wedges emit seven times the
    // hovered wedge's count.
    EXPECT_EQ(wedge_vertices, 7 * hovered_vertices) << "one wedge of eight is the hovered one";
    EXPECT_TRUE(dark_disc);
    EXPECT_TRUE(hub);
    // The mean of the hovered wedge's vertices must lie in sector 3, the wedge under the pointer.
    const ScreenPoint middle{sum.x / float(hovered_vertices), sum.y / float(hovered_vertices)};
    EXPECT_EQ(radial_sector({900, 200}, middle), 3);

    // In the dead centre no wedge is highlighted.
    headless_.frame(app, hover(ScreenPoint{905, 205}));
    // (905, 205) is about 7 points from the centre, inside the dead radius, so the layer is still
    // drawn but no wedge carries the hovered fill.
    layer = radial_layer();
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(std::none_of(layer->VtxBuffer.begin(), layer->VtxBuffer.end(),
                             [&](const ImDrawVert& v) { return v.col == hovered; }));
}

}  // namespace
}  // namespace plume
