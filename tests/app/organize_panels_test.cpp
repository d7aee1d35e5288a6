// The Tags window, the search bar and the align toolbar, run headless through the real
// frame: opened by their keys, typed into and clicked where their widgets react.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "app/edit/editing.h"
#include "app/organize/search.h"
#include "app/panels/align_toolbar.h"
#include "headless.h"
#include "platform/input_collector.h"

namespace plume {
namespace {

using testing::FakeClock;
using testing::Headless;
using testing::TempDir;

constexpr Modifiers kCtrl{.ctrl = true};
constexpr Modifiers kAlt{.alt = true};

std::string status_text(const BoardApp& app) { return app.status ? app.status->text : ""; }

class OrganizePanels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing::private_board_folder(dir_.path(), board_dir_));
        app_ = board_app_new(board_dir_, clock_.clock());
        app_.show_help = false;
        app_.clipboard.reset();
    }

    // Images 1 to `count` in a row, 100 x 80 each, 150 apart; settled by one frame.
    void images(int count) {
        for (int i = 0; i < count; ++i) {
            app_.board.items.push_back(
                testing::image_item(std::uint64_t(i + 1), "a.png", {150.0f * float(i), 0}, {100, 80}));
        }
        app_.board.next_id = std::uint64_t(count + 1);
        headless_.frame(app_);
    }
    Item& item(std::uint64_t id) {
        for (Item& i : app_.board.items) {
            if (i.id == id) return i;
        }
        throw std::runtime_error("no item " + std::to_string(id));
    }

    // A key tapped, then a frame in which ImGui sees it released.
    void press(Key key, Modifiers modifiers = {}) {
        FrameInput input;
        input.modifiers = modifiers;
        input.events = {KeyEvent{key, true, false, modifiers}, KeyEvent{key, false, false, modifiers}};
        headless_.frame(app_, input);
        headless_.frame(app_);
    }
    void type(const std::string& text) {
        FrameInput input;
        input.events = {TextEvent{text}};
        headless_.frame(app_, input);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) headless_.frame(app_);
    }

    // Whether the window `name` was drawn in a new frame.
    bool window_shown(const char* name) {
        frames(1);
        ImGuiWindow* window = ImGui::FindWindowByName(name);
        return window && window->Active;
    }
    // A text input had the keyboard focus in the frame before the last one (ImGui tells
    // it one frame late).
    bool typing() { return ImGui::GetIO().WantTextInput; }

    TempDir dir_;
    std::filesystem::path board_dir_;
    FakeClock clock_;
    Headless headless_{clock_};
    BoardApp app_;
};

// ---- Tags ---------------------------------------------------------------------------

TEST_F(OrganizePanels, EnterAddsTheNormalisedTagToEverySelectedItemAndKeepsTheInput) {
    images(3);
    app_.selection = {1, 2};
    press(Key::T, kCtrl);
    ASSERT_TRUE(app_.tags_window.tags_open);
    frames(1);
    ASSERT_TRUE(typing());  // Ctrl+T gives the input the focus
    ImGuiWindow* window = ImGui::FindWindowByName("###plumedeck-tags");
    ASSERT_TRUE(window);
    EXPECT_STREQ(window->Name, "Tags \u00b7 2 selected###plumedeck-tags");

    type("  Dark   Forest ");
    press(Key::Enter);
    EXPECT_EQ(item(1).tags, (std::vector<std::string>{"dark forest"}));
    EXPECT_EQ(item(2).tags, (std::vector<std::string>{"dark forest"}));
    EXPECT_TRUE(item(3).tags.empty());
    EXPECT_EQ(app_.undo_stack.size(), 1u);
    EXPECT_TRUE(app_.dirty_since);
    EXPECT_TRUE(app_.tags_window.tags_open);
    EXPECT_EQ(app_.tags_window.new_tag_text, "");
    frames(2);
    EXPECT_TRUE(typing());  // the next tag can be typed at once

    // A tag every selected item has: no duplicate, still one undo step.
    type("DARK forest");
    press(Key::Enter);
    EXPECT_EQ(item(1).tags, (std::vector<std::string>{"dark forest"}));
    EXPECT_EQ(app_.undo_stack.size(), 2u);

    // Enter with nothing typed adds nothing and keeps window and focus.
    app_.dirty_since.reset();
    frames(1);
    press(Key::Enter);
    EXPECT_EQ(app_.undo_stack.size(), 2u);
    EXPECT_FALSE(app_.dirty_since);
    EXPECT_TRUE(app_.tags_window.tags_open);
    frames(2);
    EXPECT_TRUE(typing());

    press(Key::Escape);
    EXPECT_FALSE(app_.tags_window.tags_open);
    EXPECT_EQ(app_.selection, (Selection{1, 2}));  // the canvas did not take the Escape
}

TEST_F(OrganizePanels, TagsTypedRightAfterEnterLandInTheInputAtAnySpeed) {
    // "red⏎square⏎flat⏎" as key presses with their characters, cut into frames of n
    // presses each: one press a frame is a slow typist, all of them one frame a very
    // fast one (or a very busy machine).
    std::vector<std::vector<InputEvent>> presses;
    for (char c : std::string("red\nsquare\nflat\n")) {
        if (c == '\n') {
            presses.push_back({KeyEvent{Key::Enter, true, false, {}}, KeyEvent{Key::Enter, false, false, {}}});
        } else {
            presses.push_back({KeyEvent{Key::A, true, false, {}}, TextEvent{std::string(1, c)},
                               KeyEvent{Key::A, false, false, {}}});
        }
    }
    for (std::size_t per_frame : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(5), presses.size()}) {
        SCOPED_TRACE(std::to_string(per_frame) + " key presses a frame");
        SetUp();
        images(1);
        app_.selection = {1};
        press(Key::T, kCtrl);
        frames(1);
        ASSERT_TRUE(typing());
        for (std::size_t i = 0; i < presses.size(); i += per_frame) {
            FrameInput input;
            for (std::size_t j = i; j < std::min(i + per_frame, presses.size()); ++j) {
                input.events.insert(input.events.end(), presses[j].begin(), presses[j].end());
            }
            headless_.frame(app_, input);
        }
        frames(2);
        EXPECT_EQ(item(1).tags, (std::vector<std::string>{"red", "square", "flat"}));
        EXPECT_EQ(app_.undo_stack.size(), 3u);
        EXPECT_EQ(app_.tags_window.new_tag_text, "");
        EXPECT_TRUE(app_.tags_window.tags_open);
        EXPECT_TRUE(typing());
    }
}

// Keys typed right after the shortcut that opens an input, as the window layer hands
// them in: each event taken in by a frame of its own (an idle machine), the shortcut
// alone and then the rest in one frame, or everything waiting for one frame (a busy
// machine; the input collector ends a frame at the shortcut). Every key is the input's,
// in a window opened for the first time (the first case of each) and opened again.
// A window opened and closed again in one frame, before it could take the focus it
// asked for, leaves the canvas its keys.
TEST_F(OrganizePanels, AWindowClosedBeforeItTookTheFocusLeavesTheCanvasItsKeys) {
    for (const Key shortcut : {Key::T, Key::F}) {
        SCOPED_TRACE(shortcut == Key::T ? "Tags" : "search");
        SetUp();
        images(2);
        app_.selection = {1, 2};
        FrameInput input;
        input.events = {KeyEvent{shortcut, true, false, kCtrl}, KeyEvent{shortcut, false, false, kCtrl},
                        KeyEvent{Key::Escape, true, false, {}}, KeyEvent{Key::Escape, false, false, {}}};
        headless_.frame(app_, input);
        frames(2);
        EXPECT_FALSE(app_.tags_window.tags_open);
        EXPECT_FALSE(app_.search_bar.search_query);
        app_.selection = {1, 2};
        press(Key::Delete);
        EXPECT_TRUE(app_.board.items.empty()) << "Delete reached the canvas";
    }
}

TEST_F(OrganizePanels, KeysTypedRightAfterTheShortcutAllLandInTheInput) {
    enum class Cut { EveryEvent, ShortcutAlone, AllAtOnce };
    struct Case {
        const char* name;
        Key shortcut;
        Cut cut;
    };
    const Case cases[] = {
        {"Tags, a frame for each event", Key::T, Cut::EveryEvent},
        {"Tags, the shortcut alone", Key::T, Cut::ShortcutAlone},
        {"Tags, all in one wait", Key::T, Cut::AllAtOnce},
        {"search, a frame for each event", Key::F, Cut::EveryEvent},
        {"search, the shortcut alone", Key::F, Cut::ShortcutAlone},
        {"search, all in one wait", Key::F, Cut::AllAtOnce},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        images(2);
        app_.selection = {1, 2};
        InputCollector collector;
        // Frames until the collector has handed in all it holds, then the frames that
        // show the last keys released.
        const auto drain = [&] {
            while (collector.has_pending()) headless_.frame(app_, collector.take());
            headless_.frame(app_);
            headless_.frame(app_);
        };
        const auto after_event = [&](bool shortcut) {
            if (c.cut == Cut::EveryEvent || (c.cut == Cut::ShortcutAlone && shortcut)) {
                headless_.frame(app_, collector.take());
            }
        };
        const auto tap = [&](Key key, Modifiers modifiers, const std::string& text, bool shortcut = false) {
            if (modifiers != Modifiers{}) collector.modifiers_changed(modifiers);
            collector.key(KeyEvent{key, true, false, modifiers});
            after_event(shortcut);
            if (!text.empty()) collector.text(text);
            collector.key(KeyEvent{key, false, false, modifiers});
            if (modifiers != Modifiers{}) collector.modifiers_changed({});
            after_event(false);
        };
        const auto open_and_type = [&](const std::string& text) {
            tap(c.shortcut, kCtrl, "", true);
            for (char ch : text) {
                const bool upper = ch >= 'A' && ch <= 'Z';
                const char lower = upper ? char(ch - 'A' + 'a') : ch;
                const Key key = ch == ' ' ? Key::Space : Key(int(Key::A) + (lower - 'a'));
                tap(key, upper ? Modifiers{.shift = true} : Modifiers{}, std::string(1, ch));
            }
            drain();
        };
        const auto typed = [&]() -> std::string {
            return c.shortcut == Key::T ? app_.tags_window.new_tag_text : app_.search_bar.search_query.value_or("(closed)");
        };

        open_and_type("Dark  Forest");
        EXPECT_EQ(typed(), "Dark  Forest");
        if (c.shortcut == Key::T) {
            tap(Key::Enter, {}, "");
            drain();
            EXPECT_EQ(item(1).tags, (std::vector<std::string>{"dark forest"}));
            EXPECT_EQ(item(2).tags, (std::vector<std::string>{"dark forest"}));
        }
        tap(Key::Escape, {}, "");
        drain();
        EXPECT_EQ(typed(), c.shortcut == Key::T ? "" : "(closed)");

        open_and_type("Oak");
        EXPECT_EQ(typed(), "Oak");
    }
}

TEST_F(OrganizePanels, ChipsRemoveATagFromTheSelectionAndSuggestionsAddOne) {
    images(4);
    item(1).tags = {"tree", "oak", "sky"};
    item(2).tags = {"sky", "tree"};
    item(3).tags = {"sky"};
    item(4).tags = {"tree", "pine", "pine"};
    item(3).locked = true;  // tagged like any other item
    app_.selection = {1, 2, 3};
    app_.tags_window.tags_open = true;

    // "sky" is on all three: shown without a count and not suggested; "pine" is.
    EXPECT_FALSE(headless_.find_widget(app_, "###plumedeck-tags", "+ sky", 0));
    ASSERT_TRUE(headless_.click_widget(app_, "###plumedeck-tags", "tree (2/3)  \u2715", 0));
    EXPECT_EQ(item(1).tags, (std::vector<std::string>{"oak", "sky"}));
    EXPECT_EQ(item(2).tags, (std::vector<std::string>{"sky"}));
    EXPECT_EQ(item(4).tags, (std::vector<std::string>{"tree", "pine", "pine"}));
    EXPECT_EQ(app_.undo_stack.size(), 1u);

    // Suggestions now: pine (2), tree (1), oak is on item 1 only (1 of 3).
    ASSERT_TRUE(headless_.click_widget(app_, "###plumedeck-tags", "+ pine", 0));
    EXPECT_EQ(item(3).tags, (std::vector<std::string>{"sky", "pine"}));
    EXPECT_EQ(app_.undo_stack.size(), 2u);
    ASSERT_TRUE(headless_.click_widget(app_, "###plumedeck-tags", "sky  \u2715", 1));
    EXPECT_EQ(item(2).tags, (std::vector<std::string>{"pine"}));
    EXPECT_TRUE(app_.tags_window.tags_open);

    app_.selection = {4};
    // n counts copies: two on one item, which only an outside edit of board.json makes.
    ASSERT_TRUE(headless_.click_widget(app_, "###plumedeck-tags", "pine (2/1)  \u2715", 1));
    EXPECT_EQ(item(4).tags, (std::vector<std::string>{"tree"}));  // every copy
}

// The toolkit takes "##" in a label for the start of a hidden id; chips of such tags
// show their whole text, in the Tags window and among the search bar's tag chips.
TEST_F(OrganizePanels, TagsHoldingHashesShowWholeOnTheirChips) {
    images(1);
    item(1).tags = {"sky##blue"};
    app_.selection = {1};
    const struct {
        const char* window;
        const char* chip;
        bool tags_open;
    } cases[] = {
        {"###plumedeck-tags", "sky##blue  \u2715", true},
        {"plumedeck-search", "sky##blue 1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        app_.tags_window.tags_open = c.tags_open;
        if (!c.tags_open) app_.search_bar.search_query = std::string();
        const std::optional<ScreenPoint> at = headless_.find_widget(app_, c.window, c.chip, 0);
        ASSERT_TRUE(at);
        // The chip reacts to the pointer over a span as wide as its whole text.
        ImGuiWindow* window = ImGui::FindWindowByName(c.window);
        ASSERT_TRUE(window);
        const ImGuiID id = ImGui::GetCurrentContext()->HoveredId;
        const auto hovers = [&](float x) {
            FrameInput input;
            input.pointer = ScreenPoint{x, at->y};
            headless_.frame(app_, input);
            return ImGui::GetCurrentContext()->HoveredId == id;
        };
        float left = at->x;
        while (hovers(left - 1)) --left;
        float right = at->x;
        while (hovers(right + 1)) ++right;
        EXPECT_GE(right - left + 2, ImGui::CalcTextSize(c.chip, nullptr, false).x);
        app_.tags_window.tags_open = false;
        app_.search_bar.search_query.reset();
    }
    // The whole tag is what a chip removes.
    app_.tags_window.tags_open = true;
    ASSERT_TRUE(headless_.click_widget(app_, "###plumedeck-tags", "sky##blue  \u2715", 0));
    EXPECT_TRUE(item(1).tags.empty());
}

TEST_F(OrganizePanels, WithoutTagsTheWindowSaysSoAndTheCloseButtonCloses) {
    images(1);
    app_.selection = {1};
    app_.tags_window.tags_open = true;
    frames(2);
    ImGuiWindow* window = ImGui::FindWindowByName("###plumedeck-tags");
    ASSERT_TRUE(window && window->Active);
    // Anchored with its top centre 60 points below the top centre of the window.
    EXPECT_NEAR(window->Pos.x + window->Size.x * 0.5f, 640.0f, 1.0f);
    EXPECT_EQ(window->Pos.y, 60.0f);
    const ImGuiID close = window->GetID("#CLOSE");
    const ImRect r = window->TitleBarRect();
    bool clicked = false;
    for (float x = r.Max.x - 2; x > r.Min.x && !clicked; x -= 2) {
        FrameInput hover;
        hover.pointer = ScreenPoint{x, r.GetCenter().y};
        headless_.frame(app_, hover);
        if (ImGui::GetCurrentContext()->HoveredId != close) continue;
        FrameInput input = hover;
        input.events = {PointerButtonEvent{PointerButton::Primary, true, *hover.pointer, {}},
                        PointerButtonEvent{PointerButton::Primary, false, *hover.pointer, {}}};
        headless_.frame(app_, input);
        headless_.frame(app_, hover);
        clicked = true;
    }
    ASSERT_TRUE(clicked);
    EXPECT_FALSE(app_.tags_window.tags_open);
    EXPECT_TRUE(app_.undo_stack.empty());
}

// ---- Search -------------------------------------------------------------------------

TEST_F(OrganizePanels, EnterSelectsTheHitsZoomsToThemAndClosesTheBar) {
    images(4);
    item(2).tags = {"tree"};
    item(4).tags = {"red", "treetop"};
    app_.selection = {1};
    press(Key::F, kCtrl);
    ASSERT_EQ(app_.search_bar.search_query, "");
    frames(1);
    ASSERT_TRUE(typing());
    ImGuiWindow* bar = ImGui::FindWindowByName("plumedeck-search");
    ASSERT_TRUE(bar && bar->Active);
    EXPECT_NEAR(bar->Pos.x + bar->Size.x * 0.5f, 640.0f, 1.0f);
    EXPECT_EQ(bar->Pos.y, 10.0f);

    // No hits: Enter leaves the bar open and changes nothing.
    type("zebra");
    press(Key::Enter);
    EXPECT_EQ(app_.search_bar.search_query, "zebra");
    EXPECT_EQ(app_.selection, (Selection{1}));

    app_.search_bar.search_query = "";
    app_.search_bar.focus_search = {true, 0};
    frames(2);
    type("TR");
    const View before = app_.board.view;
    press(Key::Enter);
    EXPECT_FALSE(app_.search_bar.search_query);
    EXPECT_EQ(app_.selection, (Selection{2, 4}));
    EXPECT_NE(app_.board.view, before);
    // The view is what zoom_to_fit gives for those two.
    const View fitted = app_.board.view;
    app_.board.view = before;
    zoom_to_fit(app_, ScreenRect{{0, 0}, {1280, 800}});
    EXPECT_EQ(app_.board.view, fitted);
}

TEST_F(OrganizePanels, SelectIsDisabledForABlankQueryAndTagChipsSearchForTheirTag) {
    images(3);
    item(1).tags = {"dark forest"};
    item(2).tags = {"dark forest", "oak"};
    app_.search_bar.search_query = "   ";
    ASSERT_TRUE(headless_.click_widget(app_, "plumedeck-search", "Select"));
    EXPECT_EQ(app_.search_bar.search_query, "   ");
    EXPECT_TRUE(app_.selection.empty());
    for (const Item& i : app_.board.items) EXPECT_FALSE(item_is_dimmed(i, app_.search_bar.search_query));

    ASSERT_TRUE(headless_.click_widget(app_, "plumedeck-search", "dark forest 2", 0));
    EXPECT_EQ(app_.search_bar.search_query, "dark forest");
    // Word by word: neither item has a tag starting with "forest".
    ASSERT_TRUE(headless_.click_widget(app_, "plumedeck-search", "Select"));
    EXPECT_EQ(app_.search_bar.search_query, "dark forest");
    EXPECT_TRUE(app_.selection.empty());

    ASSERT_TRUE(headless_.click_widget(app_, "plumedeck-search", "oak 1", 1));
    ASSERT_TRUE(headless_.click_widget(app_, "plumedeck-search", "Select"));
    EXPECT_FALSE(app_.search_bar.search_query);
    EXPECT_EQ(app_.selection, (Selection{2}));
}

TEST_F(OrganizePanels, EscapeAndTheCrossCloseTheBar) {
    images(1);
    app_.search_bar.search_query = "oak";
    headless_.frame(app_);
    press(Key::Escape);
    EXPECT_FALSE(app_.search_bar.search_query);

    app_.search_bar.search_query = "oak";
    ASSERT_TRUE(headless_.click_widget(app_, "plumedeck-search", "\u2715"));
    EXPECT_FALSE(app_.search_bar.search_query);
    EXPECT_FALSE(window_shown("plumedeck-search"));
}

// ---- Align and distribute -----------------------------------------------------------

TEST_F(OrganizePanels, TheToolbarAlignsAndSpacesTheSelection) {
    images(3);
    item(2).pos = {170, 40};
    item(3).pos = {600, 10};
    app_.selection = {1, 2, 3};
    frames(2);
    ImGuiWindow* toolbar = ImGui::FindWindowByName("plumedeck-align");
    ASSERT_TRUE(toolbar && toolbar->Active);
    EXPECT_EQ(toolbar->Pos.x, 640.0f - 250.0f);
    EXPECT_EQ(toolbar->Pos.y, 800.0f - 64.0f);

    ASSERT_TRUE(headless_.click_widget(app_, "plumedeck-align", "Across"));  // span 0 to 700, sizes 300: gap 200
    EXPECT_EQ(item(1).pos.x, 0.0f);
    EXPECT_EQ(item(2).pos.x, 300.0f);
    EXPECT_EQ(item(3).pos.x, 600.0f);
    EXPECT_EQ(app_.undo_stack.size(), 1u);
    EXPECT_TRUE(app_.dirty_since);

    ASSERT_TRUE(headless_.click_widget(app_, "plumedeck-align", "Bottom"));
    for (std::uint64_t id : {1, 2, 3}) EXPECT_EQ(item(id).pos.y, 40.0f);
    EXPECT_EQ(app_.undo_stack.size(), 2u);

    // The side windows do not hide it.
    app_.tags_window.tags_open = true;
    ASSERT_TRUE(headless_.click_widget(app_, "plumedeck-align", "Left"));
    for (std::uint64_t id : {1, 2, 3}) EXPECT_EQ(item(id).pos.x, 0.0f);
}

TEST_F(OrganizePanels, SpacingTwoItemsOnlySaysHowMany) {
    images(3);
    item(3).pinned = PinnedRect{};  // selected, but never arranged
    app_.selection = {1, 2, 3};
    frames(1);  // the pinned item's rectangle is re-derived
    const std::vector<Item> before = app_.board.items;
    ASSERT_TRUE(headless_.click_widget(app_, "plumedeck-align", "Across"));
    EXPECT_EQ(status_text(app_), "Select 3 or more items to space evenly");
    EXPECT_TRUE(app_.undo_stack.empty());
    EXPECT_EQ(app_.board.items, before);
}

TEST_F(OrganizePanels, TheAltKeysRunTheSameCommands) {
    images(3);
    item(2).pos = {170, 40};
    item(3).pos = {600, 10};
    struct Case {
        Key key;
        std::vector<Vec2> pos;
    } cases[] = {
        {Key::ArrowLeft, {{0, 0}, {0, 40}, {0, 10}}},     {Key::ArrowRight, {{600, 0}, {600, 40}, {600, 10}}},
        {Key::C, {{300, 0}, {300, 40}, {300, 10}}},       {Key::ArrowUp, {{0, 0}, {170, 0}, {600, 0}}},
        {Key::ArrowDown, {{0, 40}, {170, 40}, {600, 40}}}, {Key::M, {{0, 20}, {170, 20}, {600, 20}}},
        {Key::H, {{0, 0}, {300, 40}, {600, 10}}},         {Key::V, {{0, 0}, {170, 40}, {600, 20}}},
    };
    const std::vector<Item> start = app_.board.items;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.key));
        app_.board.items = start;
        app_.undo_stack.clear();
        app_.selection = {1, 2, 3};
        press(c.key, kAlt);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(app_.board.items[i].pos, c.pos[i]) << i;
        EXPECT_EQ(app_.undo_stack.size(), 1u);
    }

    // Two selected of which one is locked: one organisable item, nothing to do.
    app_.board.items = start;
    app_.undo_stack.clear();
    item(2).locked = true;
    app_.selection = {1, 2};
    frames(1);
    EXPECT_FALSE(window_shown("plumedeck-align"));
    press(Key::ArrowLeft, kAlt);
    EXPECT_EQ(item(2).pos.x, 170.0f);
    EXPECT_TRUE(app_.undo_stack.empty());
}

}  // namespace
}  // namespace plume

