// Notes and the text editor, run through the real frame: creating a note, the editor's
// place and font, typing into it, committing with its undo rules; and the palettes
// asked for by the selection and placed when their replies come in.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "app/edit/note_edit.h"
#include "app/edit/notes.h"
#include "app/edit/palette_commands.h"
#include "app/edit/undo.h"
#include "board/look.h"
#include "headless.h"
#include "support/job_replies.h"

namespace plume {
namespace {

using testing::FakeClock;
using testing::Headless;
using testing::TempDir;

// ---- input records ------------------------------------------------------------------

FrameInput typed(std::string text) {
    // Builds a frame whose only event is the text of `text`, with the pointer parked at (5, 5) so
    // that no hover or click lands on an item the tests care about.
    FrameInput input;
    input.pointer = ScreenPoint{5, 5};
    input.events.push_back(TextEvent{std::move(text)});
    return input;
}

// A key tap inside one frame: the press and then the release, both carrying `modifiers`, which are
// also set as the frame's held modifiers so that shortcuts such as Ctrl+A read them either way.
FrameInput key(Key k, Modifiers modifiers = {}) {
    FrameInput input;
    input.pointer = ScreenPoint{5, 5};
    input.modifiers = modifiers;
    input.events.push_back(KeyEvent{k, true, false, modifiers});
    input.events.push_back(KeyEvent{k, false, false, modifiers});
    return input;
}

// A primary-button press and release at `p` in the same frame, with the pointer moved there first
// so that the hit test and the events agree.
FrameInput click_at(ScreenPoint p) {
    FrameInput input;
    input.pointer = p;
    input.events.push_back(PointerButtonEvent{PointerButton::Primary, true, p, {}});
    input.events.push_back(PointerButtonEvent{PointerButton::Primary, false, p, {}});
    return input;
}

// A frame with no events at all, only the pointer at (5, 5); `frame()` uses it by default.
FrameInput hover() {
    FrameInput input;
    input.pointer = ScreenPoint{5, 5};
    return input;
}

// Clicks here end an edit: the point is outside every editor rectangle and item the tests place.
constexpr ScreenPoint kElsewhere{1100, 700};  // empty canvas, far from every item

class Notes : public ::testing::Test {
protected:
    // Each test gets its own board folder, so saved state from one test never reaches another.
    void SetUp() override {
        ASSERT_TRUE(testing::private_board_folder(dir_.path(), board_dir_));
        app_ = make_app();
    }
    // `next_id` is reset to 1 so that ids are predictable within a test; cases that loop call this
    // again to start from an empty board and an empty undo stack.
    BoardApp make_app() {
        BoardApp app = board_app_new(board_dir_, clock_.clock());
        app.show_help = false;
        app.board.next_id = 1;
        return app;
    }

    // The frames a user's command is followed by: the one that asks for the focus and
    // the one in which the input takes it.
    void open_editor_frames() {
        // The two frames: a stricter wait would only need these two to pass before the assertions
        // below hold.
        frame();
        frame();
        ASSERT_TRUE(app_.text_edit.editing_item);
        ASSERT_TRUE(editor_has_focus());
    }
    // Drives one full frame of the program through the headless toolkit context, with the fake
    // clock's time.
    void frame(const FrameInput& input = hover()) { headless_.frame(app_, input); }
    // One input, then a frame without events, so that a key tapped in the first is
    // seen released before it is pressed again.
    void input(const FrameInput& in) {
        frame(in);
        frame();
    }
    // A text input of the toolkit is active now (not as of the last frame's start).
    static bool editor_has_focus() {
        const ImGuiID active = ImGui::GetActiveID();
        return active != 0 && ImGui::GetInputTextState(active) != nullptr;
    }

    // Null when the id is not on the board, e.g. after an empty note has been removed by its
    // commit.
    const Item* item(std::uint64_t id) const { return find_item(app_.board, id); }
    // Only valid for an id that exists and holds a note; `std::get` throws on a frame or image.
    const std::string& note_text(std::uint64_t id) const { return std::get<kind::Note>(item(id)->kind).text; }
    // Gives the item the board's next id and bumps `next_id`, as a freshly added item would get,
    // then returns that id.
    std::uint64_t add_existing(Item it) {
        it.id = app_.board.next_id++;
        app_.board.items.push_back(std::move(it));
        return app_.board.items.back().id;
    }
    // True when the undo snapshot holds an item with this id.
    static bool snapshot_has(const std::vector<Item>& snapshot, std::uint64_t id) {
        return std::any_of(snapshot.begin(), snapshot.end(), [id](const Item& i) { return i.id == id; });
    }

    TempDir dir_;
    std::filesystem::path board_dir_;
    FakeClock clock_;
    Headless headless_{clock_};
    BoardApp app_;
};

// An image item turned into a frame by replacing its kind, so position and size come from the
// image helper.
Item frame_item(std::string title, Vec2 pos, Vec2 size) {
    Item it = testing::image_item(0, "", pos, size);
    it.kind = kind::Frame{std::move(title)};
    return it;
}

// ---- add_note_at ----------------------------------------------------------------------

TEST_F(Notes, ANewNoteLiesUnderThePointOnTopAloneInTheSelectionWithItsEditorOpen) {
    // An existing item with id 3 and `next_id` 4, so the new note must take 4 and leave 5.
    app_.board.items.push_back(testing::image_item(3, "a.png", {0, 0}, {10, 10}));
    app_.board.next_id = 4;
    app_.board.view = View{{100, 50}, 2.0f};
    app_.selection = {3};
    // The screen point (320, 260) with the canvas origin at (20, 10) and the view at pan (100,
    // 50), zoom 2.
    const std::uint64_t id = add_note_at(app_, {20, 10}, {320, 260});
    EXPECT_EQ(id, 4u);
    EXPECT_EQ(app_.board.next_id, 5u);
    ASSERT_EQ(app_.board.items.size(), 2u);
    const Item& note = app_.board.items.back();
    EXPECT_EQ(note.id, 4u);
    EXPECT_EQ(note.pos, (Vec2{100, 100}));  // ((320, 260) - (20, 10) - (100, 50)) / 2
    EXPECT_EQ(note.size, kNewNoteSize);
    EXPECT_EQ(note.kind, Kind(kind::Note{"", 0}));
    EXPECT_EQ(note.crop, CropRect{});
    EXPECT_FALSE(note.locked || note.pinned || note.flip_x || note.grayscale);
    EXPECT_TRUE(note.tags.empty());
    // The earlier selection of item 3 is replaced, not extended.
    EXPECT_EQ(app_.selection, Selection{4});
    ASSERT_EQ(app_.undo_stack.size(), 1u);
    EXPECT_EQ(app_.undo_stack[0].size(), 1u);  // taken before the note was added
    EXPECT_EQ(app_.text_edit.editing_item, 4u);
    // A new note has no `note_edit` snapshot of its own: its creation snapshot on the undo stack
    // stands for the edit.
    EXPECT_FALSE(app_.text_edit.note_edit);
    EXPECT_TRUE(app_.text_edit.focus_editor);
    EXPECT_FALSE(app_.dirty_since);  // the commit marks the change
}

TEST_F(Notes, ANewNoteEndsTheRunningEditAndABlankPredecessorLeavesNoTrace) {
    app_.board.next_id = 1;
    // The first note's editor is still open and its text empty when the second is added.
    add_note_at(app_, {0, 0}, {10, 10});
    const std::uint64_t second = add_note_at(app_, {0, 0}, {400, 10});
    ASSERT_EQ(app_.board.items.size(), 1u);  // the first, left empty, is gone
    EXPECT_EQ(app_.board.items[0].id, second);
    EXPECT_EQ(app_.undo_stack.size(), 1u);
    // The remaining undo step is the second note's creation snapshot, taken after the empty first
    // note was removed, so it holds no items.
    EXPECT_TRUE(app_.undo_stack[0].empty());
    EXPECT_EQ(app_.text_edit.editing_item, second);
}

TEST_F(Notes, ANoteAddedUnderAZeroZoomKeepsAFinitePosition) {
    // A zoom of 0 would divide the screen offset by zero; the note must still get finite
    // coordinates.
    app_.board.view = View{{0, 0}, 0.0f};  // as a damaged board.json may hold it
    add_note_at(app_, {0, 0}, {10, 0});
    const Vec2 pos = app_.board.items.back().pos;
    EXPECT_TRUE(std::isfinite(pos.x));
    EXPECT_TRUE(std::isfinite(pos.y));
}

// ---- starting an edit -------------------------------------------------------------------

TEST_F(Notes, StartingAnEditCopiesTheContentAndTakesASnapshotOnlyForNotesAndFrames) {
    // Colour 3 is set so that the snapshot check below shows the colour is copied along with the
    // text.
    Item note = testing::note_item(0, "hello");
    std::get<kind::Note>(note.kind).color = 3;
    const std::uint64_t note_id = add_existing(note);
    const std::uint64_t frame_id = add_existing(frame_item("Refs", {0, 0}, {400, 300}));
    const std::uint64_t image_id = add_existing(testing::image_item(0, "a.png", {0, 0}, {10, 10}));

    EXPECT_TRUE(start_text_edit(app_, note_id));
    EXPECT_EQ(app_.text_edit.editing_item, note_id);
    ASSERT_TRUE(app_.text_edit.note_edit);
    EXPECT_EQ(app_.text_edit.note_edit->before, (std::variant<kind::Note, kind::Frame>(kind::Note{"hello", 3})));
    EXPECT_TRUE(app_.text_edit.focus_editor);
    // The one undo step is the snapshot taken when the note edit started.
    EXPECT_EQ(app_.undo_stack.size(), 1u);

    // The next start commits the unchanged note edit, which drops its snapshot.
    EXPECT_TRUE(start_text_edit(app_, frame_id));
    EXPECT_EQ(app_.text_edit.note_edit->before, (std::variant<kind::Note, kind::Frame>(kind::Frame{"Refs"})));
    EXPECT_EQ(app_.undo_stack.size(), 1u);

    app_.text_edit.focus_editor = false;
    // The frame's title was not changed, so committing it drops its snapshot and leaves the stack
    // empty; an image has no text to edit, so no editor opens and the focus request stays off.
    EXPECT_FALSE(start_text_edit(app_, image_id));  // commits, opens nothing
    EXPECT_FALSE(app_.text_edit.editing_item);
    EXPECT_FALSE(app_.text_edit.focus_editor);
    EXPECT_TRUE(app_.undo_stack.empty());
    // An id that is not on the board opens nothing either.
    EXPECT_FALSE(start_text_edit(app_, 999));
}

TEST_F(Notes, ANewItemsEditKeepsTheCallersSnapshotAndMarksTheBoardChanged) {
    const std::uint64_t frame_id = add_existing(frame_item("Untitled", {0, 0}, {400, 300}));
    // The snapshot a command such as making a frame takes before adding the item;
    // `start_new_item_text_edit` relies on it and takes none itself.
    push_undo_snapshot(app_);  // the caller's, taken before it made the frame
    EXPECT_TRUE(start_new_item_text_edit(app_, frame_id));
    EXPECT_FALSE(app_.text_edit.note_edit);
    EXPECT_TRUE(app_.text_edit.focus_editor);
    EXPECT_EQ(app_.undo_stack.size(), 1u);
    commit_note_edit(app_);  // title unchanged: the frame's creation stays one undo step
    EXPECT_EQ(app_.undo_stack.size(), 1u);
    EXPECT_TRUE(item(frame_id));
    // The commit marks the board changed even though the title stayed as it was, since the item
    // itself is new.
    EXPECT_TRUE(app_.dirty_since);
}

// ---- the editor's geometry ----------------------------------------------------------

TEST(TextEditorLayout, FollowsTheItemsPlaceFontAndColour) {
    // Each case gives an item, a view and the canvas's screen origin, and the editor rectangle,
    // font size, colour, multiline flag and wrap width expected, or no layout at all.
    struct Case {
        const char* name;
        Item item;
        View view;
        ScreenPoint canvas;
        std::optional<TextEditorLayout> expected;
    };
    Item note = testing::note_item(1, "x");
    note.pos = {10, 20};
    Item pink_note = note;
    // Colour 6 maps to entry 1 of the note colours.
    std::get<kind::Note>(pink_note.kind).color = 6;  // used modulo 5
    Item tiny_note = note;
    tiny_note.size = {10, 10};
    Item frame = frame_item("F", {0, 0}, {400, 300});
    Item low_frame = frame_item("F", {0, 0}, {400, 20});
    Item pinned_note = note;
    pinned_note.pinned = PinnedRect{100, 100, 200, 80};
    const Rgb note_text = note_colors[0].text;
    const Rgb title_text{235, 235, 235};
    // Screen x is canvas origin + view pan + position × zoom, and the 12-unit inset scales with
    // the zoom: at zoom 2, pan (5, 6) and origin (100, 50), 100 + 5 + 10 × 2 + 12 × 2 = 149 and 50
    // + 6 + 20 × 2 + 24 = 120, with font 18 × 2 = 36 and width 236 × 2 = 472; at zoom 0.1 the font
    // would be 1.8 and is held at 4; a pinned note ignores the view: 10 + 100 + 12 = 122 and 10 +
    // 100 + 200 − 12 = 298, width 200 − 24 = 176.
    const std::vector<Case> cases = {
        {"note at zoom 1", note, View{}, {0, 0}, TextEditorLayout{{{22, 32}, {258, 55.4f}}, 18, note_text, true, 236}},
        {"note zoomed and offset", note, View{{5, 6}, 2}, {100, 50},
         TextEditorLayout{{{149, 120}, {621, 166.8f}}, 36, note_text, true, 472}},
        {"note colour modulo 5", pink_note, View{}, {0, 0},
         TextEditorLayout{{{22, 32}, {258, 55.4f}}, 18, note_colors[1].text, true, 236}},
        {"note font at zoom 0.1 stays 4", note, View{{0, 0}, 0.1f}, {0, 0},
         TextEditorLayout{{{2.2f, 3.2f}, {25.8f, 5.54f}}, 4, note_text, true, 23.6f}},
        {"narrow note: width at least 20", tiny_note, View{}, {0, 0},
         TextEditorLayout{{{22, 32}, {8, 18}}, 18, note_text, true, 20}},
        {"pinned note keeps its screen rectangle", pinned_note, View{{500, 500}, 1}, {10, 10},
         TextEditorLayout{{{122, 122}, {298, 178}}, 18, note_text, true, 176}},
        {"frame title bar", frame, View{}, {0, 0},
         TextEditorLayout{{{10, 5.125f}, {390, 28.875f}}, 19, title_text, false, 380}},
        {"frame 20 high: the whole height", low_frame, View{}, {0, 0},
         TextEditorLayout{{{10, 0}, {390, 20}}, 19, title_text, false, 380}},
        {"image: no editor", testing::image_item(1, "a.png", {0, 0}, {10, 10}), View{}, {0, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Only the rectangle, font size and width are compared with a tolerance, since they are
        // computed in floats; colour and multiline must match exactly.
        const std::optional<TextEditorLayout> got = text_editor_layout(c.item, c.view, c.canvas);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (!got) continue;
        EXPECT_NEAR(got->rect.min.x, c.expected->rect.min.x, 1e-3) << c.name;
        EXPECT_NEAR(got->rect.min.y, c.expected->rect.min.y, 1e-3) << c.name;
        EXPECT_NEAR(got->rect.max.x, c.expected->rect.max.x, 1e-3) << c.name;
        EXPECT_NEAR(got->rect.max.y, c.expected->rect.max.y, 1e-3) << c.name;
        EXPECT_NEAR(got->font_size, c.expected->font_size, 1e-4) << c.name;
        EXPECT_NEAR(got->desired_width, c.expected->desired_width, 1e-3) << c.name;
        EXPECT_EQ(got->text_color, c.expected->text_color) << c.name;
        EXPECT_EQ(got->multiline, c.expected->multiline) << c.name;
    }
}

TEST_F(Notes, TheEditorAreaFloatsAtTheEditorRectangleAndCoversIt) {
    // A zoom other than 1 and a pan, so that a placement ignoring either would not land on the
    // layout's rectangle.
    app_.board.view = View{{40, 30}, 1.5f};
    Item note = testing::note_item(0, "text");
    note.pos = {100, 100};
    const std::uint64_t id = add_existing(note);
    ASSERT_TRUE(start_text_edit(app_, id));
    open_editor_frames();
    // The canvas origin passed is (0, 0), the same as the headless frame's canvas is expected to
    // start at, so the layout computed here matches the one the frame used.
    const TextEditorLayout layout = *text_editor_layout(*item(id), app_.board.view, {0, 0});
    const ImGuiWindow* area = ImGui::FindWindowByName("plumedeck-text-editor");
    ASSERT_NE(area, nullptr);
    EXPECT_FLOAT_EQ(area->Pos.x, layout.rect.min.x);
    EXPECT_FLOAT_EQ(area->Pos.y, layout.rect.min.y);
    // The area's width is the wrap width, not the rectangle's width, so the input's lines wrap
    // where the card's do.
    EXPECT_FLOAT_EQ(area->Size.x, layout.desired_width);
    ASSERT_TRUE(app_.text_edit.editor_rect);
    const ScreenRect& r = *app_.text_edit.editor_rect;
    // The rectangle the app records for the editor covers both corners of the layout, so a click
    // anywhere inside it counts as inside the editor.
    EXPECT_TRUE(r.contains(layout.rect.min) && r.contains(layout.rect.max));
    // The area lies above the canvas: the top window under the editor's centre is its own.
    const ImGuiWindow* front = nullptr;
    // The last active window in the toolkit's list that contains the centre is taken as the one
    // drawn in front; its root is compared because the input itself is a child window of the area.
    for (const ImGuiWindow* w : GImGui->Windows) {
        if (w->Active && w->Rect().Contains(ImVec2(r.center().x, r.center().y))) front = w->RootWindow;
    }
    ASSERT_NE(front, nullptr);
    EXPECT_STREQ(front->Name, "plumedeck-text-editor");
}

// ---- the lifecycle of an edit ---------------------------------------------------------

TEST_F(Notes, ANewNoteLeftEmptyDisappearsWithItsCreationSnapshot) {
    app_.board.items.push_back(testing::image_item(1, "a.png", {0, 0}, {50, 50}));
    app_.board.next_id = 2;
    // A snapshot from an earlier command, so the test can see that the empty note's own creation
    // snapshot is the one removed and this one stays.
    push_undo_snapshot(app_);  // the command before
    const std::uint64_t id = add_note_at(app_, {0, 0}, {300, 300});
    open_editor_frames();
    // Clicking on the empty canvas commits the edit in the same frame.
    frame(click_at(kElsewhere));
    EXPECT_FALSE(app_.text_edit.editing_item);
    EXPECT_FALSE(app_.text_edit.editor_rect);
    EXPECT_FALSE(item(id));
    EXPECT_FALSE(app_.selection.contains(id));
    ASSERT_EQ(app_.undo_stack.size(), 1u);  // Ctrl+Z now undoes the command before
    // The removal still marks the board changed.
    EXPECT_TRUE(app_.dirty_since);
}

TEST_F(Notes, ANoteWithOneLetterStaysAndItsCreationIsOneUndoStep) {
    const std::uint64_t id = add_note_at(app_, {0, 0}, {300, 300});
    open_editor_frames();
    // `input` runs the typing frame and a quiet frame after it, so the text is in the item before
    // the click.
    input(typed("a"));
    EXPECT_EQ(note_text(id), "a");  // live in the item
    EXPECT_TRUE(app_.dirty_since);
    frame(click_at(kElsewhere));
    EXPECT_FALSE(app_.text_edit.editing_item);
    ASSERT_TRUE(item(id));
    EXPECT_EQ(note_text(id), "a");
    // The creation snapshot is the only step: typing the letter added none of its own.
    ASSERT_EQ(app_.undo_stack.size(), 1u);
    undo(app_);
    EXPECT_FALSE(item(id));
}

TEST_F(Notes, EditsOfExistingItemsAtCommit) {
    struct Case {
        const char* name;
        Item item;
        std::vector<FrameInput> inputs;  // typed while the editor has the focus
        bool stays;
        std::string text_after;
        bool undo_step;  // the edit leaves one undo step
    };
    // Designated initializers leave every other modifier false.
    const Modifiers ctrl{.ctrl = true};
    // `undo_step` is false only where the text ends as it began; a note left blank by the user is
    // removed only when the edit emptied it, while spaces that were there before survive. The
    // second emptied case types a space, an ideographic space U+3000 and a space, which also count
    // as blank. A frame's title may be left empty and the frame stays.
    const std::vector<Case> cases = {
        {"note unchanged", testing::note_item(0, "keep"), {}, true, "keep", false},
        {"blank note unchanged stays", testing::note_item(0, "   "), {}, true, "   ", false},
        {"note emptied is removed", testing::note_item(0, "old text"), {key(Key::A, ctrl), key(Key::Delete)}, false,
         "", true},
        {"note emptied to spaces is removed", testing::note_item(0, "old"), {key(Key::A, ctrl), typed(" \u3000 ")},
         false, "", true},
        {"note edited", testing::note_item(0, "old"), {typed("er")}, true, "older", true},
        {"frame title replaced", frame_item("Untitled", {0, 0}, {400, 300}), {typed("Refs")}, true, "Refs", true},
        {"frame title emptied stays", frame_item("Untitled", {0, 0}, {400, 300}), {key(Key::Backspace)}, true, "",
         true},
        {"frame title unchanged", frame_item("Untitled", {0, 0}, {400, 300}), {}, true, "Untitled", false},
    };
    for (const Case& c : cases) {
        // A fresh app per case: items, selection and undo stack from the last case would otherwise
        // change the counts checked below.
        app_ = make_app();
        const std::uint64_t id = add_existing(c.item);
        // Moved to (200, 200) so that the click at `kElsewhere` falls on empty canvas.
        app_.board.items.back().pos = {200, 200};
        app_.selection = {id};
        // The board as it stood before the edit; one undo must restore exactly this, including a
        // removed note.
        const std::vector<Item> before = app_.board.items;
        ASSERT_TRUE(start_text_edit(app_, id)) << c.name;
        open_editor_frames();
        for (const FrameInput& in : c.inputs) input(in);
        frame(click_at(kElsewhere));
        EXPECT_FALSE(app_.text_edit.editing_item) << c.name;
        EXPECT_TRUE(app_.dirty_since) << c.name;  // marked changed even when nothing changed
        ASSERT_EQ(item(id) != nullptr, c.stays) << c.name;
        if (c.stays) {
            const Kind& k = item(id)->kind;
            EXPECT_EQ(std::holds_alternative<kind::Note>(k) ? std::get<kind::Note>(k).text : std::get<kind::Frame>(k).title,
                      c.text_after)
                << c.name;
        } else {
            EXPECT_FALSE(app_.selection.contains(id)) << c.name;
        }
        // An unchanged edit drops its snapshot, so the stack stays empty.
        ASSERT_EQ(app_.undo_stack.size(), c.undo_step ? 1u : 0u) << c.name;
        if (c.undo_step) {
            undo(app_);  // brings back the item as it was
            EXPECT_EQ(app_.board.items, before) << c.name;
        }
    }
}

TEST_F(Notes, EnterInANoteBreaksTheLineAndInATitleEndsTheEdit) {
    const std::uint64_t note = add_existing(testing::note_item(0, "one"));
    ASSERT_TRUE(start_text_edit(app_, note));
    open_editor_frames();
    // In a note Enter inserts a line feed and the edit goes on.
    input(key(Key::Enter));
    input(typed("two"));
    EXPECT_EQ(app_.text_edit.editing_item, note);
    EXPECT_EQ(note_text(note), "one\ntwo");
    commit_note_edit(app_);

    const std::uint64_t frame_id = add_existing(frame_item("Untitled", {0, 400}, {400, 300}));
    ASSERT_TRUE(start_text_edit(app_, frame_id));
    open_editor_frames();
    input(typed("Faces"));
    // In a frame's title Enter commits and closes the editor.
    input(key(Key::Enter));
    EXPECT_FALSE(app_.text_edit.editing_item);
    EXPECT_EQ(std::get<kind::Frame>(item(frame_id)->kind).title, "Faces");
}

TEST_F(Notes, EscapeEndsTheEditKeepingWhatWasTyped) {
    const std::uint64_t id = add_note_at(app_, {0, 0}, {300, 300});
    open_editor_frames();
    input(typed("draft"));
    // Escape commits rather than throwing the typing away, so the note's creation stays the single
    // undo step.
    input(key(Key::Escape));
    EXPECT_FALSE(app_.text_edit.editing_item);
    ASSERT_TRUE(item(id));
    EXPECT_EQ(note_text(id), "draft");
    EXPECT_EQ(app_.undo_stack.size(), 1u);
}

TEST_F(Notes, TheWindowLosingTheFocusEndsTheEditButNotInTheFocusRequestsFrame) {
    add_note_at(app_, {0, 0}, {300, 300});
    FrameInput unfocused = hover();
    // The window reports that it has lost the focus from the first frame on.
    unfocused.focused = false;
    frame(unfocused);  // the frame of the focus request never closes the editor
    EXPECT_TRUE(app_.text_edit.editing_item);
    EXPECT_TRUE(app_.text_edit.editor_rect);
    // In the frame after the request the lost focus commits the edit, which removes the still
    // empty note.
    frame(unfocused);
    EXPECT_FALSE(app_.text_edit.editing_item);
    EXPECT_TRUE(app_.board.items.empty());  // it was still empty
}

TEST_F(Notes, ClickingInsideTheEditorKeepsItOpen) {
    const std::uint64_t id = add_existing(testing::note_item(0, "some text"));
    app_.board.items.back().pos = {200, 200};
    ASSERT_TRUE(start_text_edit(app_, id));
    open_editor_frames();
    // A click in the middle of the editor's own rectangle, in the frame right after the focus was
    // taken.
    frame(click_at(app_.text_edit.editor_rect->center()));
    // One more frame, so a commit triggered by the click's release would show before the checks.
    frame();
    EXPECT_EQ(app_.text_edit.editing_item, id);
    EXPECT_TRUE(editor_has_focus());
}

TEST_F(Notes, KeysTypedWhileTheEditorHasTheFocusGoToItsText) {
    // Delete, letters that are canvas commands (q, n, p, g) and paste-like keys: all
    // reach the note's text, and the selected note is neither deleted nor duplicated.
    const std::uint64_t id = add_note_at(app_, {0, 0}, {300, 300});
    open_editor_frames();
    // The caret ends after "qnpg" at position 4; two Left keys bring it to 2, between "n" and "p".
    // Delete then takes "p", leaving "qng", and Backspace takes "n", leaving "qg".
    input(typed("qnpg"));
    input(key(Key::ArrowLeft));
    input(key(Key::ArrowLeft));
    input(key(Key::Delete));
    input(key(Key::Backspace));
    EXPECT_EQ(app_.text_edit.editing_item, id);
    ASSERT_EQ(app_.board.items.size(), 1u);
    EXPECT_EQ(note_text(id), "qg");
    // N, P and G are canvas commands; none of them opened a menu or changed the selection.
    EXPECT_FALSE(app_.radial_menu.open);
    EXPECT_EQ(app_.selection, Selection{id});
}

// The editor asked for by a key or a double-click takes every key and character that
// follows it, in the frame of the request and after: fast typing gives the frames below.
TEST_F(Notes, TypingRightAfterTheRequestForAnEditorGoesIntoIt) {
    const Modifiers ctrl{.ctrl = true};
    // Adds one key tap to `in`: the press, the text it types if any, and the release, in that
    // order, as a window delivers them.
    auto press = [](FrameInput& in, Key k, const char* text = nullptr, Modifiers m = {}) {
        // In place: GCC 12 takes a moved-in variant for uninitialised.
        in.events.emplace_back(std::in_place_type<KeyEvent>, KeyEvent{k, true, false, m});
        if (text) in.events.emplace_back(std::in_place_type<TextEvent>, TextEvent{text});
        in.events.emplace_back(std::in_place_type<KeyEvent>, KeyEvent{k, false, false, m});
    };
    // Builds one frame's input from a list of steps, all applied to the same input, with the
    // pointer on empty canvas at (300, 300).
    auto frame_of = [](std::initializer_list<std::function<void(FrameInput&)>> steps) {
        FrameInput in = hover();
        in.pointer = ScreenPoint{300, 300};
        for (const auto& step : steps) step(in);
        return in;
    };
    // A primary click added to an existing input, with the pointer moved to the click.
    auto primary = [](FrameInput& in, ScreenPoint at) {
        in.pointer = at;
        in.events.push_back(PointerButtonEvent{PointerButton::Primary, true, at, {}});
        in.events.push_back(PointerButtonEvent{PointerButton::Primary, false, at, {}});
    };
    // The existing note is placed at (600, 80) below, so this point falls inside its body.
    const ScreenPoint on_note{700, 120};  // the existing note's body
    struct Case {
        const char* name;
        std::vector<FrameInput> frames;
        std::string text;  // the edited item's text (a note's) or title (a frame's)
    };
    // In each case the first key asks for an editor (N a new note, Ctrl+G a new frame, a second
    // click a note's editor) and the keys after it must be typed into that editor, not run as
    // commands. In the second case the Delete comes after the "l" at the end of the text and so
    // removes nothing. In the last, the text event "!" counts, not the key L, and it lands at the
    // end of "hello".
    const std::vector<Case> cases = {
        {"N, then L in the next frame", {frame_of({[&](auto& in) { press(in, Key::N, "n"); }}),
                                         frame_of({[&](auto& in) { press(in, Key::L, "l"); }})}, "l"},
        {"N and L in one frame", {frame_of({[&](auto& in) { press(in, Key::N, "n"); },
                                            [&](auto& in) { press(in, Key::L, "l"); },
                                            [&](auto& in) { press(in, Key::Delete); }})}, "l"},
        {"N and ok in one frame", {frame_of({[&](auto& in) { press(in, Key::N, "n"); },
                                             [&](auto& in) { press(in, Key::O, "o"); },
                                             [&](auto& in) { press(in, Key::K, "k"); }})}, "ok"},
        {"Ctrl+G and a title in one frame", {frame_of({[&](auto& in) { press(in, Key::G, nullptr, ctrl); },
                                                       [&](auto& in) { press(in, Key::R, "R"); },
                                                       [&](auto& in) { press(in, Key::F, "f"); }})}, "Rf"},
        {"a double-click and a letter in its frame",
         {frame_of({[&](auto& in) { primary(in, on_note); }}), frame_of({}),
          frame_of({[&](auto& in) { primary(in, on_note); }, [&](auto& in) { press(in, Key::L, "!"); }})},
         "hello!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app_ = make_app();
        Item existing = testing::note_item(0, "hello");
        existing.pos = {600, 80};
        const std::uint64_t existing_id = add_existing(existing);
        app_.selection = {existing_id};
        const std::size_t items_before = app_.board.items.size();
        for (const FrameInput& in : c.frames) frame(in);
        // Checked before any further frame: the editor holds the focus at the end of the last
        // frame given, even when the request came in that frame.
        EXPECT_TRUE(editor_has_focus()) << "the editor does not hold the focus in the frame it was asked for";
        frame();
        ASSERT_TRUE(app_.text_edit.editing_item);
        const std::uint64_t edited = *app_.text_edit.editing_item;
        const Item* it = item(edited);
        ASSERT_TRUE(it);
        // A note's text or a frame's title, whichever the edited item holds.
        const std::string text = std::holds_alternative<kind::Note>(it->kind) ? std::get<kind::Note>(it->kind).text
                                                                              : std::get<kind::Frame>(it->kind).title;
        EXPECT_EQ(text, c.text);
        // No canvas command ran: nothing locked, deleted, turned or duplicated.
        for (const Item& i : app_.board.items) EXPECT_FALSE(i.locked) << i.id;
        EXPECT_TRUE(item(existing_id));
        // One undo step, the edit's own or its item's creation: committing it leaves the
        // board as the request found it after one undo.
        EXPECT_EQ(app_.undo_stack.size(), 1u);
        frame(click_at(kElsewhere));
        frame();
        EXPECT_FALSE(app_.text_edit.editing_item);
        // A commit that leaves no text drops the step, as a removed empty note does.
        ASSERT_EQ(app_.undo_stack.size(), c.text.empty() ? 0u : 1u);
        if (!c.text.empty()) {
            // Undoing the single step removes the new note or frame, or restores the existing
            // note's text.
            undo(app_);
            EXPECT_EQ(app_.board.items.size(), items_before);
            EXPECT_EQ(std::get<kind::Note>(item(existing_id)->kind).text, "hello");
        }
    }
}

TEST_F(Notes, CharactersBeyondSixteenBitsAreTypedAndKeptAsTheyAre) {
    // The toolkit keeps characters in 16 bits: an emoji typed, or one already in the
    // text, must come back out of the editor as itself, never as U+FFFD.
    const std::string palette = "\xF0\x9F\x8E\xA8";  // U+1F3A8
    // A character beyond the 16-bit range, as the note's text may already hold it.
    const std::string han_b = "\xF0\xA0\x80\x80";    // U+20000
    // A private-use character already in the text before any typing.
    const std::string own_private = "\xEE\x80\x81";   // U+E001, the text's own
    const std::uint64_t id = add_note_at(app_, {0, 0}, {300, 300});
    // Set directly on the item before the editor's frames, so the editor opens with this text and
    // the caret at its end.
    std::get<kind::Note>(find_item(app_.board, id)->kind).text = own_private + han_b;
    open_editor_frames();
    input(typed("a" + palette));
    input(key(Key::Escape));
    // The typed letters follow the text the editor opened with, and all four characters come back
    // byte for byte.
    EXPECT_EQ(note_text(id), own_private + han_b + "a" + palette);
}

TEST_F(Notes, AnEditWhoseItemIsGoneEndsWithoutACommit) {
    const std::uint64_t id = add_existing(testing::note_item(0, "text"));
    ASSERT_TRUE(start_text_edit(app_, id));
    open_editor_frames();
    // The item vanishes while its editor is open, without a commit.
    app_.board.items.clear();  // deleted, or undone, meanwhile
    // Cleared so the check below shows that ending the edit did not mark the board changed.
    app_.dirty_since.reset();
    frame();
    EXPECT_FALSE(app_.text_edit.editing_item);
    EXPECT_FALSE(app_.text_edit.editor_rect);
    EXPECT_EQ(app_.undo_stack.size(), 1u);  // the edit's snapshot is not touched
    EXPECT_FALSE(app_.dirty_since);
}

// ---- palettes: asking ----------------------------------------------------------------

class Palettes : public Notes {
protected:
    // Waits for `count` palette replies and puts them back, so that one frame takes them in.
    void wait_for_replies(std::size_t count = 1) {
        // Replies are drained from the channel until `count` have arrived or the wait gives up.
        std::vector<JobReply<PaletteReply>> replies;
        const testing::Waited all = testing::wait_for("the palette replies", [&](std::string& seen) {
            while (std::optional<JobReply<PaletteReply>> reply = app_.palette_channel.try_receive()) {
                replies.push_back(std::move(*reply));
            }
            seen = std::to_string(replies.size()) + " of " + std::to_string(count) + " replies";
            return replies.size() >= count;
        });
        // Sent back into the channel, so the next frame takes them all in and places every palette
        // in that one frame.
        for (JobReply<PaletteReply>& reply : replies) app_.palette_channel.sender().send(std::move(reply));
        ASSERT_EQ(replies.size(), count) << "palette replies missing; " << all.message();
    }
    std::uint64_t add_image(std::string file, Vec2 pos, Vec2 size) {
        return add_existing(testing::image_item(0, std::move(file), pos, size));
    }
};

TEST_F(Palettes, NothingStartsWithoutASelectedImage) {
    const std::uint64_t note = add_existing(testing::note_item(0, "n"));
    add_image("a.png", {0, 0}, {10, 10});
    // Neither an empty selection nor one holding only a note has an image to read.
    for (const Selection& selection : {Selection{}, Selection{note}}) {
        app_.selection = selection;
        extract_palette_of_selection(app_, 6);
        ASSERT_TRUE(app_.status);
        EXPECT_EQ(app_.status->text, "Select images to extract colors from");
    }
    // No job was started, so once every job has ended the channel must still be empty.
    const testing::Waited ended = testing::wait_for_jobs_to_end();
    ASSERT_TRUE(ended) << ended.message();
    EXPECT_FALSE(app_.palette_channel.try_receive());
}

TEST_F(Palettes, EachSelectedImageGetsItsPaletteUnderItInOneUndoStep) {
    // The left half red, the right half blue; the first item shows only the left half.
    testing::put_png(board_dir_, "halves.png", testing::make_image(40, 20, [](std::uint32_t x, std::uint32_t) {
                         return x < 20 ? testing::Rgba{255, 0, 0, 255} : testing::Rgba{0, 0, 255, 255};
                     }));
    testing::put_png(board_dir_, "green.png", testing::solid_image(8, 8, {0, 200, 0, 255}));
    const std::uint64_t cropped = add_image("halves.png", {10, 20}, {300, 200});
    // The crop keeps the left half, so the first palette can only be red.
    app_.board.items.back().crop = CropRect{0, 0, 0.5f, 1};
    app_.board.items.back().locked = true;  // locked images are asked for too
    const std::uint64_t green = add_image("green.png", {500, 0}, {120, 60});
    add_image("unselected.png", {900, 0}, {10, 10});
    app_.selection = {cropped, green};
    // The snapshot the checks below expect to find below the palettes' own.
    push_undo_snapshot(app_);

    extract_palette_of_selection(app_, 10);
    ASSERT_TRUE(app_.status);
    EXPECT_EQ(app_.status->text, "Extracting colors\u2026");
    wait_for_replies(2);
    frame();

    // Three images and two palettes.
    ASSERT_EQ(app_.board.items.size(), 5u);
    EXPECT_EQ(app_.undo_stack.size(), 2u);  // one snapshot for both
    // The palettes' snapshot holds the board as it was before them: the three images.
    EXPECT_EQ(app_.undo_stack.back().size(), 3u);
    const Item* red_palette = nullptr;
    const Item* green_palette = nullptr;
    for (const Item& it : app_.board.items) {
        const auto* palette = std::get_if<kind::Palette>(&it.kind);
        if (!palette) continue;
        ASSERT_EQ(palette->colors.size(), 1u);
        (palette->colors[0] == Rgb{255, 0, 0} ? red_palette : green_palette) = &it;
    }
    ASSERT_TRUE(red_palette && green_palette);
    EXPECT_EQ(std::get<kind::Palette>(green_palette->kind).colors[0], (Rgb{0, 200, 0}));
    // A single colour: one square swatch as wide as the source, 0.15 of it below.
    EXPECT_EQ(red_palette->pos, (Vec2{10, 20 + 200 + 45}));
    EXPECT_EQ(red_palette->size, (Vec2{300, 300}));
    EXPECT_EQ(green_palette->pos, (Vec2{500, 60 + 18}));
    EXPECT_EQ(green_palette->size, (Vec2{120, 120}));
    EXPECT_FALSE(red_palette->locked);
    // The new palettes replace the selection, each once, with ids 4 and 5 after the three images.
    EXPECT_EQ(app_.selection, (Selection{red_palette->id, green_palette->id}));
    EXPECT_EQ(app_.board.next_id, 6u);
    EXPECT_TRUE(app_.dirty_since);
    EXPECT_EQ(app_.status->text, "Extracting colors\u2026");  // success sets no status
}

TEST_F(Palettes, AnUnreadableImageReportsTheFailure) {
    const std::uint64_t id = add_image("missing.png", {0, 0}, {10, 10});
    app_.selection = {id};
    extract_palette_of_selection(app_, 6);
    wait_for_replies();
    frame();
    ASSERT_TRUE(app_.status);
    EXPECT_TRUE(app_.status->text.starts_with("Color extraction failed: ")) << app_.status->text;
    EXPECT_GT(app_.status->text.size(), std::string("Color extraction failed: ").size());
    EXPECT_EQ(app_.board.items.size(), 1u);
    EXPECT_TRUE(app_.undo_stack.empty());
}

TEST_F(Palettes, AReplyForABoardSinceLeftIsDropped) {
    testing::put_png(board_dir_, "green.png", testing::solid_image(8, 8, {0, 200, 0, 255}));
    const std::uint64_t id = add_image("green.png", {0, 0}, {10, 10});
    app_.selection = {id};
    extract_palette_of_selection(app_, 6);
    // The generation is raised so the reply's tag no longer matches the app's, which must make the
    // frame drop it.
    app_.generation += 1;  // a board switch happened before the reply
    wait_for_replies();
    frame();
    EXPECT_EQ(app_.board.items.size(), 1u);
    EXPECT_TRUE(app_.undo_stack.empty());
    EXPECT_FALSE(app_.dirty_since);
}

// ---- palettes: placing ---------------------------------------------------------------

TEST_F(Palettes, APaletteIsPlacedBelowItsSourceWithFiniteNumbers) {
    // Positions and sizes at the largest float, where a sum or product overflows to infinity
    // unless held.
    constexpr float kMax = std::numeric_limits<float>::max();
    struct Case {
        const char* name;
        Vec2 pos, size;
        std::size_t colors;
        Vec2 want_pos, want_size;
    };
    // The palette is as wide as its source, each swatch square, and it sits below the source with
    // a gap of 0.15 of its height: 300 wide with 6 colours gives swatches of 50, height 50 and y
    // 20 + 200 + 7.5 = 227.5; 3 colours on a source 0 high give 300 × 100 at 20 + 0 + 15 = 35; a
    // source 0 wide gives a palette of 0 × 0 and no gap. At the largest floats the sum is expected
    // to stay at the largest float.
    const std::vector<Case> cases = {
        {"300 wide, 6 colours", {10, 20}, {300, 200}, 6, {10, 227.5f}, {300, 50}},
        {"width 0", {10, 20}, {0, 200}, 6, {10, 220}, {0, 0}},
        {"height 0", {10, 20}, {300, 0}, 3, {10, 35}, {300, 100}},
        {"largest floats", {0, kMax}, {kMax, kMax}, 1, {0, kMax}, {kMax, kMax}},
        {"most negative", {-kMax, -kMax}, {10, 0}, 2, {-kMax, -kMax}, {10, 5}},
    };
    for (const Case& c : cases) {
        app_ = make_app();
        const std::uint64_t id = add_image("a.png", c.pos, c.size);
        // The reply is sent straight into the channel, as if a job had finished, tagged with the
        // new image's id.
        app_.palette_channel.sender().send(
            testing::job_reply(PaletteReply{ReplyTag{0, id}, std::vector<Rgb>(c.colors, Rgb{1, 2, 3})}));
        frame();
        ASSERT_EQ(app_.board.items.size(), 2u) << c.name;
        const Item& palette = app_.board.items.back();
        EXPECT_TRUE(std::isfinite(palette.pos.x) && std::isfinite(palette.pos.y)) << c.name;
        EXPECT_TRUE(std::isfinite(palette.size.x) && std::isfinite(palette.size.y)) << c.name;
        EXPECT_FLOAT_EQ(palette.pos.x, c.want_pos.x) << c.name;
        EXPECT_FLOAT_EQ(palette.pos.y, c.want_pos.y) << c.name;
        EXPECT_FLOAT_EQ(palette.size.x, c.want_size.x) << c.name;
        EXPECT_FLOAT_EQ(palette.size.y, c.want_size.y) << c.name;
        // Every colour of the reply is kept, even when they are all the same.
        EXPECT_EQ(std::get<kind::Palette>(palette.kind).colors.size(), c.colors) << c.name;
    }
}

}  // namespace
}  // namespace plume
