// The canvas input pass, run headless through the real frame: the key table with its
// modifier rules, repeats, the keyboard-focus rule, the commands that live in the pass
// (delete, opacity, zoom 100 %, toggles, save, undo and redo) and the order of its steps.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <tuple>

#include "app/canvas/keyboard.h"
#include "app/edit/notes.h"
#include "board/board_folder.h"
#include "board/board_json.h"
#include "board/user_folders.h"
#include "headless.h"

namespace plume {
namespace {

using testing::FakeClock;
using testing::Headless;
using testing::TempDir;

// Each constant sets only the flags it names and leaves the rest at their defaults, so kAltCtrl
// has Shift off and kNone has every flag off.
constexpr Modifiers kNone{};
constexpr Modifiers kCtrl{.ctrl = true};
constexpr Modifiers kShift{.shift = true};
constexpr Modifiers kAlt{.alt = true};
constexpr Modifiers kCtrlShift{.ctrl = true, .shift = true};
constexpr Modifiers kAltCtrl{.alt = true, .ctrl = true};

// input_of and tap use this point unless told otherwise, so any command that places something at
// the pointer puts it at (100, 120) in screen terms.
constexpr ScreenPoint kPointer{100, 120};  // inside the 1280 × 800 canvas

// A press built with repeat = true stands for an auto-repeat of a held key, while releases never
// carry the repeat flag.
KeyEvent down(Key key, Modifiers modifiers = {}, bool repeat = false) { return KeyEvent{key, true, repeat, modifiers}; }
KeyEvent up(Key key, Modifiers modifiers = {}) { return KeyEvent{key, false, false, modifiers}; }

// One frame's input: the events in order, the pointer over the canvas.
FrameInput input_of(std::initializer_list<InputEvent> events, std::optional<ScreenPoint> pointer = kPointer) {
    // The frame's held modifiers follow the last key event in the list, so a tap reports the
    // modifiers it was given; a frame with no key events keeps the default, empty modifiers.
    FrameInput input;
    input.events = events;
    input.pointer = pointer;
    for (const InputEvent& e : input.events) {
        if (const auto* key = std::get_if<KeyEvent>(&e)) input.modifiers = key->modifiers;
    }
    return input;
}

// An absent status reads as the empty string, so an expected status of "" means no status message
// is set.
std::string status_text(const BoardApp& app) { return app.status ? app.status->text : ""; }

// Everything a key command may change, to tell "nothing happened".
struct Observed {
    // Items compare whole, so any change to position, size, flags or kind of any item shows up.
    std::vector<Item> items;
    Selection selection;
    View view;
    WindowSettings window;
    std::string status;
    std::size_t undo_steps = 0;
    bool dirty = false;
    bool show_help = false;
    bool color_picker = false;
    // Holds the id of the image in crop mode; empty means crop mode is off. editing_item below
    // works the same way for the note being edited.
    std::optional<std::uint64_t> crop_item;
    bool radial_open = false;
    bool export_open = false;
    bool boards_open = false;
    bool tags_open = false;
    bool search_open = false;
    std::optional<std::uint64_t> editing_item;
    // The defaulted comparison checks every member, so one EXPECT_EQ on two observations covers
    // all of them at once.
    bool operator==(const Observed&) const = default;
};

// The values must follow the member order of Observed, because this is aggregate initialisation.
// search_open is read from whether a query exists, and dirty from whether dirty_since holds a
// time.
Observed observe(const BoardApp& app) {
    return {app.board.items, app.selection, app.board.view, app.board.window, status_text(app),
            app.undo_stack.size(), app.dirty_since.has_value(), app.show_help, app.color_picker, app.crop_item,
            app.radial_menu.open, app.export_window.export_open, app.boards_window.boards_open,
            app.tags_window.tags_open, app.search_bar.search_query.has_value(), app.text_edit.editing_item};
}

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT in SetUp stops the test before any app is built on a folder that could not be
        // made.
        ASSERT_TRUE(testing::private_board_folder(dir_.path(), board_dir_));
    }

    // Two images (the second locked) and a note, settled by one frame so that the
    // painter's note heights are in place, with `selected` selected.
    BoardApp make_app(const Selection& selected = {}) {
        // The clock is the fixture's fake clock, so times stamped by the app, such as dirty_since,
        // come from the test and not from the wall clock.
        BoardApp app = board_app_new(board_dir_, clock_.clock());
        Item locked = testing::image_item(2, "b.png", {300, 0}, {100, 100});
        // Item 2 is the locked image that the lock, rotate and delete cases rely on.
        locked.locked = true;
        Item note = testing::note_item(3, "hi");
        note.pos = {0, 300};
        app.board.items = {testing::image_item(1, "a.png", {0, 0}, {200, 100}), locked, note};
        // Ids 1 to 3 are taken, so the first item a key creates, such as a note from N or a frame
        // from Ctrl+G, gets id 4, as the tables expect.
        app.board.next_id = 4;
        app.show_help = false;
        app.clipboard.reset();  // pastes use the pasted text only
        // The settling frame runs before the selection is set and before status and dirty are
        // cleared. Anything that frame says or marks is dropped, so each case starts from a quiet
        // state.
        headless_.frame(app);
        app.selection = selected;
        app.status.reset();
        app.dirty_since.reset();
        return app;
    }
    // No items and no settling frame; only the Ctrl+E empty-board check uses it.
    BoardApp make_empty_app() {
        BoardApp app = board_app_new(board_dir_, clock_.clock());
        app.show_help = false;
        app.clipboard.reset();
        return app;
    }

    // A key tapped: pressed and released within one frame.
    testing::FrameResult tap(BoardApp& app, Key key, Modifiers modifiers = {},
                             std::optional<ScreenPoint> pointer = kPointer) {
        // Both events carry the same modifiers, so the frame's held modifiers match those the key
        // was pressed with.
        return headless_.frame(app, input_of({down(key, modifiers), up(key, modifiers)}, pointer));
    }

    // Reads the board back from disk; any outcome other than Loaded yields nullopt, so callers can
    // ASSERT that a save happened.
    std::optional<Board> saved_board() {
        LoadedBoard loaded = load_board(board_dir_);
        if (loaded.outcome != LoadOutcome::Loaded) return std::nullopt;
        return loaded.board;
    }

    TempDir dir_;
    std::filesystem::path board_dir_;
    FakeClock clock_;
    Headless headless_{clock_};
};

// ---- the key table ----------------------------------------------------------------

using Items = std::vector<Item>;

// One row of the item key table: the selection before the key, the key and its modifiers, an edit
// that turns a copy of the settled items into the expected items, the selection afterwards, the
// exact status text and the expected size of the undo stack.
struct ItemCase {
    const char* name;
    Selection selected;
    Key key;
    Modifiers modifiers;
    std::function<void(Items&)> change;       // what the key does to the settled items; null: nothing
    std::optional<Selection> selection_after; // none: the selection stays
    std::string status;
    std::size_t undo_steps;
};

// Throws instead of returning a dangling reference, so a row that names an id make_app never
// created fails loudly.
Item& with_id(Items& items, std::uint64_t id) {
    for (Item& item : items) {
        if (item.id == id) return item;
    }
    throw std::runtime_error("no item " + std::to_string(id));
}
void erase_id(Items& items, std::uint64_t id) {
    // Removes every item with that id; removing an id that is absent leaves the vector unchanged.
    std::erase_if(items, [&](const Item& item) { return item.id == id; });
}

// Every row starts from make_app's three items: id 1 is an image at (0, 0) sized 200 × 100, id 2
// is a locked image at (300, 0), and id 3 is a note at (0, 300). A row with a null change expects
// the items untouched.
const std::vector<ItemCase> kItemCases = {
    {"B greys the selected image", {1}, Key::B, kNone, [](Items& i) { with_id(i, 1).grayscale = true; }, {}, "", 1},
    {"B with nothing selected", {}, Key::B, kNone, nullptr, {}, "", 0},
    {"Ctrl+B", {1}, Key::B, kCtrl, nullptr, {}, "", 0},
    {"M mirrors", {1}, Key::M, kNone, [](Items& i) { with_id(i, 1).flip_x = true; }, {}, "", 1},
    {"Shift+M mirrors too", {1}, Key::M, kShift, [](Items& i) { with_id(i, 1).flip_x = true; }, {}, "", 1},
    {"Alt+M is the align key, not the mirror", {1}, Key::M, kAlt, nullptr, {}, "", 0},
    {"Ctrl+M", {1}, Key::M, kCtrl, nullptr, {}, "", 0},
    {"M with nothing selected", {}, Key::M, kNone, nullptr, {}, "", 0},
    {"R turns clockwise about the centre", {1}, Key::R, kNone,
     [](Items& i) {
         // The 200 × 100 image is centred at (100, 50). A quarter turn makes it 100 × 200 about
         // the same centre, so its corner moves to (100 − 50, 50 − 100) = (50, −50).
         Item& a = with_id(i, 1);
         a.rotation = 1;
         a.pos = {50, -50};
         a.size = {100, 200};
     },
     {}, "", 1},
    {"Shift+R turns counter-clockwise", {1}, Key::R, kShift,
     [](Items& i) {
         // Same box as the clockwise turn; only the rotation differs. Starting from 0, Shift+R
         // gives 3, a quarter turn back.
         Item& a = with_id(i, 1);
         a.rotation = 3;
         a.pos = {50, -50};
         a.size = {100, 200};
     },
     {}, "", 1},
    {"R leaves a locked image but takes its snapshot", {2}, Key::R, kNone, nullptr, {}, "", 1},
    {"Ctrl+R", {1}, Key::R, kCtrl, nullptr, {}, "", 0},
    {"R with nothing selected", {}, Key::R, kNone, nullptr, {}, "", 0},
    {"L locks", {1}, Key::L, kNone, [](Items& i) { with_id(i, 1).locked = true; }, {}, "Locked", 1},
    {"L unlocks", {2}, Key::L, kNone, [](Items& i) { with_id(i, 2).locked = false; }, {}, "Unlocked", 1},
    {"Shift+L pins to the screen", {1}, Key::L, kShift,
     [](Items& i) { with_id(i, 1).pinned = PinnedRect{0, 0, 200, 100}; }, {}, "Pinned to the screen", 1},
    {"L with nothing selected", {}, Key::L, kNone, nullptr, {}, "", 0},
    {"Ctrl+L", {1}, Key::L, kCtrl, nullptr, {}, "", 0},
    {"C cycles the guide", {1}, Key::C, kNone, [](Items& i) { with_id(i, 1).guide = Guide::Thirds; }, {},
     "Rule of thirds", 1},
    {"Shift+C turns the golden spiral", {1}, Key::C, kShift,
     [](Items& i) {
         with_id(i, 1).guide = Guide::GoldenSpiral;
         with_id(i, 1).guide_orientation = 1;
     },
     {}, "Golden spiral turned", 1},
    {"C without an image", {3}, Key::C, kNone, nullptr, {}, "Select images first", 0},
    {"Alt+C is the align key", {1}, Key::C, kAlt, nullptr, {}, "", 0},
    {"Alt+Shift+C is the align key", {1}, Key::C, Modifiers{.alt = true, .shift = true}, nullptr, {}, "", 0},
    {"Ctrl+C copies nothing", {1}, Key::C, kCtrl, nullptr, {}, "", 0},
    {"V cycles the study view forward", {1}, Key::V, kNone, [](Items& i) { with_id(i, 1).analysis = Analysis::Values3; },
     {}, "Values: 3 tones", 1},
    {"Shift+V cycles it back", {1}, Key::V, kShift, [](Items& i) { with_id(i, 1).analysis = Analysis::Squint; }, {},
     "Squint (big shapes)", 1},
    {"Alt+V is the distribute key", {1}, Key::V, kAlt, nullptr, {}, "Select 3 or more items to space evenly", 0},
    {"Shift+N gives the note the next colour", {3}, Key::N, kShift,
     [](Items& i) { std::get<kind::Note>(with_id(i, 3).kind).color = 1; }, {}, "", 1},
    {"Shift+N without a note", {1}, Key::N, kShift, nullptr, {}, "", 0},
    {"X with a note refuses crop mode", {3}, Key::X, kNone, nullptr, {}, "Select one image to crop", 0},
    {"Delete removes the selection", {1, 3}, Key::Delete, kNone,
     [](Items& i) {
         erase_id(i, 1);
         erase_id(i, 3);
     },
     Selection{}, "", 1},
    {"Backspace deletes too", {1}, Key::Backspace, kShift, [](Items& i) { erase_id(i, 1); }, Selection{}, "", 1},
    {"Delete keeps a locked item", {2}, Key::Delete, kNone, nullptr, {}, "1 locked item(s) kept \u00b7 unlock with L", 0},
    {"Delete with nothing selected", {}, Key::Delete, kNone, nullptr, {}, "", 0},
    {"Ctrl+A selects all, the locked item included", {3}, Key::A, kCtrl, nullptr, Selection{1, 2, 3}, "", 0},
    {"A alone selects nothing", {}, Key::A, kNone, nullptr, {}, "", 0},
    {"Escape clears the selection", {1, 2}, Key::Escape, kNone, nullptr, Selection{}, "", 0},
    {"G arranges one item in place, with its snapshot", {1}, Key::G, kNone, nullptr, {}, "", 1},
    {"Ctrl+G frames the selection", {1}, Key::G, kCtrl,
     [](Items& i) {
         // Item 1 spans 0..200 by 0..100. The frame spans x from −24 to 224 and y from −58 to 124,
         // so it reaches 24 beyond the image on the left, right and bottom, and 58 above it.
         Item frame;
         frame.id = 4;
         frame.pos = {-24, -58};
         frame.size = {248, 182};
         frame.kind = kind::Frame{"Untitled"};
         i.push_back(frame);
     },
     Selection{4}, "", 1},
    {"N adds a note at the pointer", {1}, Key::N, kNone,
     [](Items& i) {
         // The expected note uses the pointer's screen coordinates (100, 120) as its board
         // position and the default size for new notes.
         Item note;
         note.id = 4;
         note.pos = {kPointer.x, kPointer.y};
         note.size = kNewNoteSize;
         note.kind = kind::Note{};
         i.push_back(note);
     },
     Selection{4}, "", 1},
    {"Ctrl+N", {1}, Key::N, kCtrl, nullptr, {}, "", 0},
    {"P without an image", {3}, Key::P, kShift, nullptr, {}, "Select images to extract colors from", 0},
    {"Ctrl+P", {1}, Key::P, kCtrl, nullptr, {}, "", 0},
};

TEST_F(Keyboard, KeyTableOnTheItems) {
    for (const ItemCase& c : kItemCases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh app, so no row's key can leave state behind for the next row.
        BoardApp app = make_app(c.selected);
        // The expected items are copied after the settling frame, so note heights set by the
        // painter match on both sides.
        Items expected = app.board.items;
        if (c.change) c.change(expected);
        tap(app, c.key, c.modifiers);
        EXPECT_EQ(app.board.items, expected);
        // A row without selection_after expects the selection it started with.
        EXPECT_EQ(app.selection, c.selection_after.value_or(c.selected));
        EXPECT_EQ(status_text(app), c.status);
        EXPECT_EQ(app.undo_stack.size(), c.undo_steps);
        // Rows that expect no undo step are not checked for the dirty mark either way.
        if (c.undo_steps > 0 && c.key != Key::N && !(c.key == Key::G && c.modifiers.ctrl)) {
            EXPECT_TRUE(app.dirty_since);  // a new note or frame is marked when its edit ends
        }
    }
}

// setup runs on a fresh app before the observation, so the expected state already contains what
// setup changed.
struct StateCase {
    const char* name;
    Key key;
    Modifiers modifiers;
    std::function<void(BoardApp&)> setup;
    std::function<void(Observed&)> change;  // applied to what was observed before the key
};

// Each row starts from make_app with nothing selected. A null change means every observed field
// must stay exactly as it was.
const std::vector<StateCase> kStateCases = {
    {"H toggles the help", Key::H, kNone, nullptr, [](Observed& o) { o.show_help = true; }},
    {"Ctrl+H toggles the help (H tests only Alt)", Key::H, kCtrl, nullptr, [](Observed& o) { o.show_help = true; }},
    {"H hides the help", Key::H, kShift, [](BoardApp& a) { a.show_help = true; }, [](Observed& o) { o.show_help = false; }},
    {"Alt+H is the distribute key", Key::H, kAlt, nullptr,
     [](Observed& o) { o.status = "Select 3 or more items to space evenly"; }},
    {"F1 toggles the help", Key::F1, kCtrl, nullptr, [](Observed& o) { o.show_help = true; }},
    {"I turns the colour picker on", Key::I, kNone, nullptr,
     [](Observed& o) {
         o.color_picker = true;
         o.status = "Color picker on: hover an image";
     }},
    {"I turns it off", Key::I, kShift, [](BoardApp& a) { a.color_picker = true; },
     [](Observed& o) {
         o.color_picker = false;
         o.status = "Color picker off";
     }},
    {"Ctrl+I", Key::I, kCtrl, nullptr, nullptr},
    {"T puts the window on top", Key::T, kNone, nullptr,
     [](Observed& o) {
         o.window.always_on_top = true;
         o.status = "Always on top: on";
         o.dirty = true;
     }},
    {"T takes it off the top", Key::T, kNone, [](BoardApp& a) { a.board.window.always_on_top = true; },
     [](Observed& o) {
         o.window.always_on_top = false;
         o.status = "Always on top: off";
         o.dirty = true;
     }},
    {"Ctrl+E opens the export window", Key::E, kCtrl, nullptr, [](Observed& o) { o.export_open = true; }},
    {"E alone", Key::E, kNone, nullptr, nullptr},
    {"Ctrl+F opens the search bar", Key::F, kCtrl, nullptr, [](Observed& o) { o.search_open = true; }},
    {"Ctrl+O opens the boards window", Key::O, kCtrl, nullptr, [](Observed& o) { o.boards_open = true; }},
    {"O alone", Key::O, kNone, nullptr, nullptr},
    {"Ctrl+T opens the tags window", Key::T, kCtrl, [](BoardApp& a) { a.selection = {1}; },
     [](Observed& o) { o.tags_open = true; }},
    {"Ctrl+T with nothing selected", Key::T, kCtrl, nullptr,
     [](Observed& o) { o.status = "Select something to tag"; }},
    {"X starts crop mode", Key::X, kNone, [](BoardApp& a) { a.selection = {1}; },
     [](Observed& o) {
         o.crop_item = 1;
         o.status = "Drag over the image to crop \u00b7 Enter/Esc when done \u00b7 Shift+X resets";
     }},
    {"Enter ends crop mode", Key::Enter, kNone, [](BoardApp& a) { a.selection = {1}; a.crop_item = 1; },
     [](Observed& o) {
         o.crop_item.reset();
         o.status = "Crop done";
     }},
    {"Enter without crop mode", Key::Enter, kNone, [](BoardApp& a) { a.selection = {1}; }, nullptr},
    {"Ctrl+1 does not zoom", Key::Num1, kCtrl, [](BoardApp& a) { a.board.view = View{{10, 20}, 2.0f}; }, nullptr},
    {"Arrow keys without Alt", Key::ArrowLeft, kNone, [](BoardApp& a) { a.selection = {1, 3}; }, nullptr},
    {"Alt+arrow is the align key", Key::ArrowUp, kAlt, [](BoardApp& a) { a.selection = {1, 3}; },
     [](Observed& o) {
         // items[2] is the note, because make_app inserts the two images first and the note last.
         o.items[2].pos.y = 0.0f;  // the note goes up to the image's top edge
         o.undo_steps = 1;
         o.dirty = true;
     }},
};

// Observing after setup and applying only the row's change means any side effect the row does not
// name makes the comparison fail.
TEST_F(Keyboard, KeyTableOnTheApplication) {
    for (const StateCase& c : kStateCases) {
        SCOPED_TRACE(c.name);
        BoardApp app = make_app();
        if (c.setup) c.setup(app);
        Observed expected = observe(app);
        if (c.change) c.change(expected);
        tap(app, c.key, c.modifiers);
        EXPECT_EQ(observe(app), expected);
    }
}

TEST_F(Keyboard, KeysWithoutACommandChangeNothing) {
    // The list mixes bare keys and Ctrl chords (Q, X, D). None of them may alter anything that
    // Observed records.
    const std::vector<std::pair<Key, Modifiers>> keys = {
        {Key::Tab, kNone},      {Key::Space, kNone},     {Key::Insert, kNone},     {Key::End, kNone},
        {Key::PageUp, kNone},   {Key::PageDown, kNone},  {Key::Minus, kNone},      {Key::Equals, kNone},
        {Key::Comma, kNone},    {Key::Period, kNone},    {Key::Slash, kNone},      {Key::Backslash, kNone},
        {Key::Semicolon, kNone}, {Key::Apostrophe, kNone}, {Key::Backtick, kNone}, {Key::Num0, kNone},
        {Key::Num2, kNone},     {Key::Num9, kNone},      {Key::D, kNone},          {Key::J, kNone},
        {Key::K, kNone},        {Key::U, kNone},         {Key::W, kNone},          {Key::F2, kNone},
        {Key::F12, kNone},      {Key::Q, kCtrl},         {Key::X, kCtrl},          {Key::Z, kNone},
        {Key::Y, kNone},        {Key::S, kNone},         {Key::D, kCtrl},          {Key::Unknown, kNone},
    };
    for (const auto& [key, modifiers] : keys) {
        // The trace prints the key's enum value, so a failure names the key by number.
        SCOPED_TRACE(int(key));
        // A selection of two items and a view that is not the default are in place, so a key that
        // clears the selection or resets the view would be caught.
        BoardApp app = make_app({1, 3});
        app.board.view = View{{10, 20}, 2.0f};
        const Observed before = observe(app);
        tap(app, key, modifiers);
        EXPECT_EQ(observe(app), before);
    }
}

TEST_F(Keyboard, AReleaseAloneRunsNothing) {
    BoardApp app = make_app({1});
    const Observed before = observe(app);
    // Only releases, and no presses, for keys that act on press; nothing observed may change.
    headless_.frame(app, input_of({up(Key::Delete), up(Key::B), up(Key::R)}));
    EXPECT_EQ(observe(app), before);
}

TEST_F(Keyboard, AltIsTestedFirstSoAltCtrlCIsNoGuide) {
    BoardApp app = make_app({1});
    const Observed before = observe(app);
    // With Alt and Ctrl held, C neither sets a guide nor reports anything. The Alt+C row already
    // shows that the align key is silent with a single item selected.
    tap(app, Key::C, kAltCtrl);
    EXPECT_EQ(observe(app), before);
}

TEST_F(Keyboard, CtrlFKeepsAQueryAlreadyTyped) {
    BoardApp app = make_app();
    tap(app, Key::F, kCtrl);
    // The first Ctrl+F opens the bar with an empty query, not an absent one.
    EXPECT_EQ(app.search_bar.search_query, "");
    headless_.frame(app, input_of({TextEvent{"oak"}}));
    EXPECT_EQ(app.search_bar.search_query, "oak");
    // The click lands on an empty spot of the canvas. This frees the keys from the search field,
    // so the second Ctrl+F reaches the canvas pass.
    headless_.click(app, {1000, 600});  // the canvas takes the keys back
    tap(app, Key::F, kCtrl);
    EXPECT_EQ(app.search_bar.search_query, "oak");
}

TEST_F(Keyboard, CtrlOLoadsTheRecentBoards) {
    BoardApp app = make_app();
    // A placeholder entry that is surely not in the stored list, so the check shows that Ctrl+O
    // replaced it with a fresh load_recent_boards result.
    app.boards_window.recent_boards = {"/nowhere"};
    tap(app, Key::O, kCtrl);
    EXPECT_TRUE(app.boards_window.boards_open);
    EXPECT_EQ(app.boards_window.recent_boards, load_recent_boards());
}

TEST_F(Keyboard, CtrlTEmptiesTheTagText) {
    BoardApp app = make_app({1});
    app.tags_window.new_tag_text = "left over";
    tap(app, Key::T, kCtrl);
    EXPECT_TRUE(app.tags_window.tags_open);
    EXPECT_EQ(app.tags_window.new_tag_text, "");
}

TEST_F(Keyboard, AlwaysOnTopReachesTheWindowInTheSameFrame) {
    BoardApp app = make_app();
    const testing::FrameResult frame = tap(app, Key::T);
    // Exactly one viewport command, so the window level is sent once and not again in a later
    // frame.
    ASSERT_EQ(frame.viewport.size(), 1u);
    EXPECT_EQ(frame.viewport[0], ViewportCommand(viewport::SetAlwaysOnTop{true}));
    // window_level_applied is already set in the frame that sent the command.
    EXPECT_TRUE(app.window_level_applied);
}

TEST_F(Keyboard, HomeAndFFitTheSelection) {
    for (Key key : {Key::Home, Key::F}) {
        BoardApp app = make_app({1});
        tap(app, key);
        // 200 × 100 on 1280 × 800: zoom min(5.76, 7.2), the item's centre at the canvas centre.
        EXPECT_FLOAT_EQ(app.board.view.zoom, 5.76f);
        // The item's centre (100, 50) times the zoom, taken from the canvas centre (640, 400),
        // gives the offset that puts that centre mid-canvas.
        EXPECT_NEAR(app.board.view.offset.x, 640.0f - 100.0f * 5.76f, 1e-3);
        EXPECT_NEAR(app.board.view.offset.y, 400.0f - 50.0f * 5.76f, 1e-3);
        EXPECT_TRUE(app.dirty_since);
        // Fitting marks the board changed but pushes no undo step.
        EXPECT_TRUE(app.undo_stack.empty());
    }
}

TEST_F(Keyboard, CtrlEOnAnEmptyBoardLeavesTheExportWindowClosed) {
    BoardApp app = make_empty_app();
    tap(app, Key::E, kCtrl);
    // With no items there is nothing to export, so the window stays shut.
    EXPECT_FALSE(app.export_window.export_open);
}

TEST_F(Keyboard, PAsksForSixColoursAndShiftPForTen) {
    // Sixteen blocks of clearly different colours.
    RgbaImage picture(200, 100);
    for (std::uint32_t y = 0; y < 100; ++y) {
        for (std::uint32_t x = 0; x < 200; ++x) {
            // The 200 × 100 picture is cut into a 4 × 4 grid of 50 × 25 blocks. For example, pixel
            // (120, 60) is in row 2, column 2, so block 10: red (10 & 3) × 85 = 170, green ((10 >>
            // 2) & 3) × 85 = 170, and blue 20 because 10 is even.
            const std::uint32_t block = (y / 25) * 4 + x / 50;
            std::uint8_t* p = picture.at(x, y);
            p[0] = std::uint8_t((block & 3) * 85);
            p[1] = std::uint8_t(((block >> 2) & 3) * 85);
            p[2] = std::uint8_t(block % 2 ? 230 : 20);
            p[3] = 255;
        }
    }
    // The image file is written under the name item 1 uses, so P reads this picture.
    testing::put_png(board_dir_, "a.png", picture);
    // Up to 6 colours, and with Shift up to 10; the extraction drops near duplicates.
    for (const auto& [modifiers, least, most] : {std::tuple{kNone, 6u, 6u}, std::tuple{kShift, 7u, 10u}}) {
        // The trace labels each run by its upper bound, 6 or 10.
        SCOPED_TRACE(most);
        BoardApp app = make_app({1});
        tap(app, Key::P, modifiers);
        const Item* palette = nullptr;
        // Extraction does not finish within the tap's frame, so frames run until a palette item
        // exists. The pointer refers into app.board.items and is read right after the wait, before
        // another frame could change the vector.
        ASSERT_TRUE(headless_.frames_until(app, [&] {
            for (const Item& item : app.board.items) {
                if (std::holds_alternative<kind::Palette>(item.kind)) palette = &item;
            }
            return palette != nullptr;
        })) << status_text(app);
        const std::size_t colors = std::get<kind::Palette>(palette->kind).colors.size();
        EXPECT_GE(colors, least);
        EXPECT_LE(colors, most);
    }
}

// ---- delete ---------------------------------------------------------------------------

TEST_F(Keyboard, DeleteKeepsTheLockedItemSelected) {
    // Items 1 and 3 go and locked item 2 stays selected. The whole delete is one undo step and
    // marks the board changed.
    BoardApp app = make_app({1, 2, 3});
    tap(app, Key::Delete);
    ASSERT_EQ(app.board.items.size(), 1u);
    EXPECT_EQ(app.board.items[0].id, 2u);
    EXPECT_EQ(app.selection, (Selection{2}));
    EXPECT_EQ(status_text(app), "1 locked item(s) kept \u00b7 unlock with L");
    EXPECT_EQ(app.undo_stack.size(), 1u);
    EXPECT_TRUE(app.dirty_since);
}

TEST_F(Keyboard, DeleteDropsSelectedIdsThatNameNoItem) {
    // Id 99 names no item. Delete removes item 1 and clears the selection, and since no locked
    // item was kept it sets no status.
    BoardApp app = make_app({1, 99});
    tap(app, Key::Delete);
    EXPECT_EQ(app.board.items.size(), 2u);
    EXPECT_TRUE(app.selection.empty());
    EXPECT_EQ(status_text(app), "");  // an id without an item is no locked item
}

// ---- window opacity -------------------------------------------------------------------

TEST(KeyboardOpacity, SteppedOpacityRoundsToTenthsWithinItsRange) {
    // A plain TEST with no fixture: stepped_opacity is checked as a pure function, with no app or
    // frame.
    struct Case {
        float start;
        float step;
        float expected;
    };
    // Results are clamped to 0.1..1.0 and rounded to tenths. For example, 0.24 + 0.1 = 0.34 gives
    // 0.3, 0.15 − 0.1 = 0.05 is raised to 0.1, and 0.95 + 0.1 = 1.05 is capped at 1.0.
    // Out-of-range starts (−3, 7) and NaN also land inside the range.
    const Case cases[] = {
        {0.5f, 0.1f, 0.6f},  {0.5f, -0.1f, 0.4f}, {1.0f, 0.1f, 1.0f},  {0.1f, -0.1f, 0.1f},
        {0.95f, 0.1f, 1.0f}, {0.95f, -0.1f, 0.9f}, {0.15f, -0.1f, 0.1f}, {0.24f, 0.1f, 0.3f},
        {-3.0f, 0.1f, 0.1f}, {7.0f, -0.1f, 1.0f},  {std::nanf(""), 0.1f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.start) + " + " + ::testing::PrintToString(c.step));
        // EXPECT_EQ on floats demands the exact float of each literal, so rounding must produce,
        // for example, exactly 0.6f.
        EXPECT_EQ(stepped_opacity(c.start, c.step), c.expected);
    }
}

TEST_F(Keyboard, HeldBracketsStepEachRepeatAndStopAtTheEnds) {
    struct Case {
        float start;
        Key key;
        int events;  // the press and its repeats
        float expected;
        const char* status;
    };
    // 0.5 after three up steps is 0.8. From 0.8, four up steps stop at 1.0 after two. From 0.3,
    // five down steps reach 0.1 after two and stay there.
    const Case cases[] = {
        {0.5f, Key::CloseBracket, 3, 0.8f, "Opacity 80%"},
        {0.8f, Key::CloseBracket, 4, 1.0f, "Opacity 100%"},
        {0.3f, Key::OpenBracket, 5, 0.1f, "Opacity 10%"},
        {0.95f, Key::CloseBracket, 1, 1.0f, "Opacity 100%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        BoardApp app = make_app();
        app.board.window.opacity = c.start;
        FrameInput input = input_of({});
        // The first event is a fresh press and the rest are repeats. No release is sent, so each
        // step must come from the presses alone.
        for (int i = 0; i < c.events; ++i) input.events.emplace_back(down(c.key, kNone, i > 0));
        headless_.frame(app, input);
        EXPECT_EQ(app.board.window.opacity, c.expected);
        EXPECT_EQ(status_text(app), c.status);
        EXPECT_TRUE(app.dirty_since);
        // Opacity steps mark the board changed without adding an undo step.
        EXPECT_TRUE(app.undo_stack.empty());
    }
}

// ---- zoom 100 % ---------------------------------------------------------------------------

TEST_F(Keyboard, ZoomOneHundredKeepsTheBoardPointUnderTheCommandPoint) {
    struct Case {
        const char* name;
        std::optional<ScreenPoint> pointer;
        ScreenPoint kept;  // the screen point whose board point stays
    };
    // Without a pointer, or with the pointer past the canvas, the canvas centre (640, 400) is
    // kept. A pointer exactly on the far corner (1280, 800) still counts as on the canvas.
    const Case cases[] = {
        {"pointer on the canvas", kPointer, kPointer},
        {"no pointer", std::nullopt, {640, 400}},
        {"pointer beyond the canvas", ScreenPoint{1300, 100}, {640, 400}},
        {"pointer on the canvas edge", ScreenPoint{1280, 800}, {1280, 800}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoardApp app = make_app();
        app.board.view = View{{100, 50}, 2.0f};
        // At offset (100, 50) and zoom 2, a board point is (screen − offset) / 2. For the pointer
        // (100, 120) that is (0, 35), so at zoom 1 the offset must become (100, 85).
        const Vec2 board_point{(c.kept.x - 100) / 2.0f, (c.kept.y - 50) / 2.0f};
        // Shift+1 is the zoom-to-100 % chord here, while the state table shows that Ctrl+1 does
        // not zoom.
        tap(app, Key::Num1, kShift, c.pointer);
        EXPECT_EQ(app.board.view.zoom, 1.0f);
        EXPECT_FLOAT_EQ(c.kept.x - app.board.view.offset.x, board_point.x);
        EXPECT_FLOAT_EQ(c.kept.y - app.board.view.offset.y, board_point.y);
        EXPECT_TRUE(app.dirty_since);
        EXPECT_TRUE(app.undo_stack.empty());
    }
}

// ---- Escape -------------------------------------------------------------------------------

TEST_F(Keyboard, EscapeEndsCropModeThenClosesTheMenuThenClearsTheSelection) {
    BoardApp app = make_app({1});
    tap(app, Key::X);
    ASSERT_EQ(app.crop_item, 1u);
    // The radial menu is opened directly instead of with Q, so all three layers are set at once
    // before the first Escape.
    app.radial_menu = RadialMenuState{true, {300, 300}};

    // Each Escape undoes only the innermost layer: crop mode first, then the menu, then the
    // selection.
    tap(app, Key::Escape);
    EXPECT_FALSE(app.crop_item);
    EXPECT_EQ(status_text(app), "Crop done");
    EXPECT_TRUE(app.radial_menu.open);
    EXPECT_EQ(app.selection, (Selection{1}));

    tap(app, Key::Escape);
    EXPECT_FALSE(app.radial_menu.open);
    EXPECT_EQ(app.selection, (Selection{1}));

    tap(app, Key::Escape);
    EXPECT_TRUE(app.selection.empty());
}

// ---- save -----------------------------------------------------------------------------------

TEST_F(Keyboard, CtrlSSavesAndSaysSo) {
    BoardApp app = make_app();
    // The board must be marked changed first, so clearing dirty_since proves the save happened.
    mark_changed(app);
    tap(app, Key::S, kCtrl);
    EXPECT_EQ(status_text(app), "Saved");
    EXPECT_FALSE(app.dirty_since);
    std::optional<Board> saved = saved_board();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->items, app.board.items);
}

TEST_F(Keyboard, CtrlSThatFailsShowsTheFailureNotSaved) {
    BoardApp app = make_app();
    mark_changed(app);
    // The board folder turns into a plain file: nothing can be written into it.
    std::filesystem::remove_all(board_dir_);
    testing::write_text(board_dir_, "not a folder");
    tap(app, Key::S, kCtrl);
    // rfind from position 0 returning 0 checks that the status starts with the prefix, whatever
    // error text follows.
    EXPECT_EQ(status_text(app).rfind("Save failed: ", 0), 0u) << status_text(app);
    // A failed save leaves the board marked changed.
    EXPECT_TRUE(app.dirty_since);
}

// ---- undo and redo ----------------------------------------------------------------------------

TEST_F(Keyboard, UndoRightAfterRedoReturnsToTheSameItems) {
    BoardApp app = make_app({1});
    const Items start = app.board.items;
    tap(app, Key::B);
    const Items grey = app.board.items;
    ASSERT_NE(grey, start);

    tap(app, Key::Z, kCtrl);
    EXPECT_EQ(app.board.items, start);
    tap(app, Key::Y, kCtrl);
    EXPECT_EQ(app.board.items, grey);
    tap(app, Key::Z, kCtrl);
    EXPECT_EQ(app.board.items, start);
    // Ctrl+Shift+Z redoes just as Ctrl+Y does.
    tap(app, Key::Z, kCtrlShift);  // Ctrl+Shift+Z redoes
    EXPECT_EQ(app.board.items, grey);
    // After the undo and redo round trips, the single greying step is back on the undo stack and
    // nothing is left to redo.
    EXPECT_EQ(app.undo_stack.size(), 1u);
    EXPECT_TRUE(app.redo_stack.empty());
    EXPECT_TRUE(app.dirty_since);

    // Empty stacks: nothing happens, nothing is said.
    tap(app, Key::Y, kCtrl);
    EXPECT_EQ(app.board.items, grey);
    EXPECT_EQ(status_text(app), "");
}

TEST_F(Keyboard, UndoPrunesTheSelection) {
    BoardApp app = make_app({1});
    tap(app, Key::G, kCtrl);  // a frame around item 1, selected alone
    ASSERT_EQ(app.board.items.size(), 4u);
    // The selection names the new frame 4 along with item 1, so the undo has something to prune.
    app.selection = {1, 4};
    tap(app, Key::Z, kCtrl);
    EXPECT_EQ(app.board.items.size(), 3u);
    // Undo removes frame 4 and drops its id from the selection. Redo restores the frame but does
    // not reselect it.
    EXPECT_EQ(app.selection, (Selection{1}));
    tap(app, Key::Y, kCtrl);
    EXPECT_EQ(app.board.items.size(), 4u);
    EXPECT_EQ(app.selection, (Selection{1}));
}

// ---- repeats ----------------------------------------------------------------------------------

TEST_F(Keyboard, RepeatsRunTheCommandAgain) {
    BoardApp app = make_app({1});
    // One press and two repeats before the release give three quarter turns, one undo step each.
    headless_.frame(app, input_of({down(Key::R), down(Key::R, kNone, true), down(Key::R, kNone, true), up(Key::R)}));
    EXPECT_EQ(app.board.items[0].rotation, 3);
    EXPECT_EQ(app.undo_stack.size(), 3u);
}

TEST_F(Keyboard, QRepeatsDoNotReopenOrMoveTheMenu) {
    BoardApp app = make_app();
    // Only a repeat and no fresh press: the menu must not open.
    headless_.frame(app, input_of({down(Key::Q, kNone, true)}));
    EXPECT_FALSE(app.radial_menu.open);  // a repeat alone opens nothing

    // A fresh press opens the menu centred at that frame's pointer.
    headless_.frame(app, input_of({down(Key::Q)}, ScreenPoint{400, 300}));
    ASSERT_TRUE(app.radial_menu.open);
    EXPECT_EQ(app.radial_menu.center, (ScreenPoint{400, 300}));
    // Later repeats come with the pointer elsewhere; the open menu must neither close nor follow
    // the pointer.
    FrameInput held = input_of({down(Key::Q, kNone, true), down(Key::Q, kNone, true)}, ScreenPoint{700, 500});
    held.modifiers = kNone;
    headless_.frame(app, held);
    EXPECT_TRUE(app.radial_menu.open);
    EXPECT_EQ(app.radial_menu.center, (ScreenPoint{400, 300}));
}

// ---- the keyboard focus -------------------------------------------------------------------------

TEST_F(Keyboard, WhileTheNoteEditorHasTheFocusKeysAndPastesStayOffTheCanvas) {
    BoardApp app = make_app({1});
    // N creates a note, selects it and starts editing it.
    tap(app, Key::N);
    ASSERT_TRUE(app.text_edit.editing_item);
    const std::uint64_t note = *app.text_edit.editing_item;
    // The editor needs settled frames before ImGui reports that it wants text input.
    headless_.frame(app, input_of({}));  // the editor takes the focus
    headless_.frame(app, input_of({}));
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);

    app.status.reset();
    const std::size_t undo_steps = app.undo_stack.size();
    // Each chord would act on the canvas (delete, select all, lock, paste, opacity, radial menu);
    // all must be held back while the editor has the focus.
    headless_.frame(app, input_of({down(Key::Delete), up(Key::Delete), down(Key::A, kCtrl), up(Key::A, kCtrl),
                                   down(Key::L), up(Key::L), down(Key::V, kCtrl), PasteEvent{"text"},
                                   up(Key::V, kCtrl), down(Key::CloseBracket), down(Key::Q), up(Key::Q)}));
    ASSERT_NE(find_item(app.board, note), nullptr);
    EXPECT_FALSE(find_item(app.board, note)->locked);
    EXPECT_EQ(app.selection, (Selection{note}));
    EXPECT_EQ(app.undo_stack.size(), undo_steps);
    // Opacity stays at 1.0, so the bracket press did not step it.
    EXPECT_EQ(app.board.window.opacity, 1.0f);
    EXPECT_FALSE(app.radial_menu.open);
    EXPECT_EQ(status_text(app), "");  // no "Clipboard has no image"
    EXPECT_EQ(app.text_edit.editing_item, note);
}

// ---- the order of the pass -------------------------------------------------------------------------

TEST_F(Keyboard, ThePasteRunsAfterTheKeysOfItsFrame) {
    BoardApp app = make_app({1});
    const std::filesystem::path picture = dir_ / "pasted.png";
    Result<std::vector<std::uint8_t>> png = encode_png(testing::solid_image(8, 8, {10, 20, 30, 255}));
    ASSERT_TRUE(png);
    // The picture is written outside the board folder, so only the paste can bring it onto the
    // board.
    testing::write_file(picture, *png);
    // Escape comes after the paste event, yet the pasted image stays selected: the
    // paste is carried out once the scan is over.
    headless_.frame(app, input_of({PasteEvent{"\n" + picture.string() + "\n"}, down(Key::Escape), up(Key::Escape)}));
    // The file is read on a job; the frame that takes it in places and selects it.
    const testing::Waited placed = headless_.wait_for_frames(app, "the pasted file placed", [&](std::string& seen) {
        seen = std::to_string(app.board.items.size()) + " items";
        return app.board.items.size() == 4;
    });
    ASSERT_TRUE(placed) << placed.message();
    // The newest item is selected even though Escape came later in the paste's frame.
    EXPECT_EQ(app.selection, (Selection{app.board.items.back().id}));
}

TEST_F(Keyboard, CtrlVWithoutClipboardOrTextFindsNoImage) {
    BoardApp app = make_app();
    // Without a clipboard, and with a key-only Ctrl+V that carries no pasted text, the paste has
    // nothing to read.
    app.clipboard.reset();
    tap(app, Key::V, kCtrl);
    // The paste runs on a job; the frame that takes its reply in says what it found.
    const testing::Waited said = headless_.wait_for_frames(app, "the paste's status", [&](std::string& seen) {
        seen = "\"" + status_text(app) + "\"";
        return status_text(app) == "Clipboard has no image";
    });
    EXPECT_TRUE(said) << said.message();
    // Nothing is added; the three items of make_app remain.
    EXPECT_EQ(app.board.items.size(), 3u);
}

// Dropped files are read on a job: the keys of the drop's frame act on the board as it
// is, and the picture lands selected once read, as one undo step of its own.
TEST_F(Keyboard, TheKeysOfADropsFrameActBeforeTheDroppedFilesLand) {
    BoardApp app = make_app();
    const std::filesystem::path picture = dir_ / "dropped.png";
    Result<std::vector<std::uint8_t>> png = encode_png(testing::solid_image(8, 8, {10, 20, 30, 255}));
    ASSERT_TRUE(png);
    testing::write_file(picture, *png);
    // Delete runs with nothing selected, in the same frame as the drop.
    FrameInput input = input_of({down(Key::Delete), up(Key::Delete)});
    input.dropped_files = {picture};
    headless_.frame(app, input);
    const testing::Waited placed = headless_.wait_for_frames(app, "the dropped file placed", [&](std::string& seen) {
        seen = std::to_string(app.board.items.size()) + " items";
        return app.board.items.size() == 4;
    });
    ASSERT_TRUE(placed) << placed.message();
    // The dropped picture lands as the fourth item and ends up alone in the selection.
    EXPECT_EQ(app.selection, (Selection{app.board.items.back().id}));
    EXPECT_EQ(app.undo_stack.size(), 1u);  // Delete found nothing selected
}

TEST_F(Keyboard, WheelZoomComesAfterTheKeys) {
    BoardApp app = make_app();
    app.board.view.zoom = 2.0f;
    FrameInput input = input_of({down(Key::Num1), up(Key::Num1)});
    // One line's worth of scroll in the same frame as a bare 1, which resets the zoom to 100 %.
    input.scroll = {0, kScrollPointsPerLine};
    headless_.frame(app, input);
    // Had the wheel run before the key, the reset would have left the zoom at exactly 1.0.
    EXPECT_GT(app.board.view.zoom, 1.0f);  // zoomed in from 100 %, not reset to it
}

}  // namespace
}  // namespace plume
