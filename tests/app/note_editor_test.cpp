// The note editor shows the card's lines: the text with a line feed at each soft
// break in the toolkit's input and none in the note, caret and selection kept at their
// places in the text, copy and cut of the text itself; and run through the real frame
// at several zooms, every line shown, none scrolled.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "app/canvas/painter_text.h"
#include "app/edit/note_edit.h"
#include "app/edit/note_wrap.h"
#include "app/edit/notes.h"
#include "headless.h"
#include "platform/input_collector.h"

namespace plume {
namespace {

// Every character 10 wide: "aaaa bbbb cccc" wraps after each word at a width of 50.
NoteLines lines_at(std::string_view text, float width) {
    return break_note_lines(text, width, TextAdvances{[](char32_t) { return 10.0f; }, 1.0f});
}

TEST(NoteWrap, SoftBreaksGoInAndComeOutWithPositionsKept) {
    const std::string text = "aaaa bbbb cccc\ndd";
    const SoftWrappedText wrapped = soft_wrapped(text, lines_at(text, 50));
    EXPECT_EQ(wrapped.shown, "aaaa \nbbbb \ncccc\ndd");  // the line feed of the text stays one
    EXPECT_EQ(wrapped.breaks, (std::vector<std::size_t>{5, 10}));
    EXPECT_EQ(shown_breaks(wrapped), (std::vector<std::size_t>{5, 11}));
    // A position at a break shows at the start of the next line.
    EXPECT_EQ(shown_position(wrapped, 4), 4u);
    EXPECT_EQ(shown_position(wrapped, 5), 6u);
    EXPECT_EQ(shown_position(wrapped, 12), 14u);
    EXPECT_EQ(text_position(shown_breaks(wrapped), 6), 5u);
    EXPECT_EQ(text_position(shown_breaks(wrapped), 5), 5u);  // the end of the line above
    EXPECT_EQ(text_position(shown_breaks(wrapped), 19), 17u);
    EXPECT_EQ(soft_wrapped("short", lines_at("short", 100)).shown, "short");

    struct Case {
        const char* name;
        std::string after;  // what the input holds after the edit
        bool forward;
        std::string text;
        std::optional<std::size_t> caret;
        std::string removed;
    };
    const Case cases[] = {
        {"nothing changed", wrapped.shown, false, text, std::nullopt, ""},
        {"typed in the first line", "aaXaa \nbbbb \ncccc\ndd", false, "aaXaa bbbb cccc\ndd", std::nullopt, ""},
        {"typed at a break", "aaaa \nZbbbb \ncccc\ndd", false, "aaaa Zbbbb cccc\ndd", std::nullopt, ""},
        {"Enter at a break is a line feed of the text", "aaaa \n\nbbbb \ncccc\ndd", false, "aaaa \nbbbb cccc\ndd",
         std::nullopt, ""},
        {"Backspace on a break takes the blank before it", "aaaa bbbb \ncccc\ndd", false, "aaaabbbb cccc\ndd", 4, " "},
        {"Delete on a break takes the character after it", "aaaa bbbb \ncccc\ndd", true, "aaaa bbb cccc\ndd", 5, "b"},
        {"a selection across a break deleted", "aaaa \nbbcc\ndd", false, "aaaa bbcc\ndd", std::nullopt, "bb cc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Unwrapped edit = unwrap_edit(wrapped, c.after, c.forward);
        EXPECT_EQ(edit.text, c.text);
        EXPECT_EQ(edit.caret, c.caret);
        EXPECT_EQ(edit.removed, c.removed);
    }
}

FrameInput typed(std::string text) {
    FrameInput input;
    input.pointer = ScreenPoint{5, 5};
    input.events.push_back(TextEvent{std::move(text)});
    return input;
}

FrameInput key(Key k, Modifiers modifiers = {}) {
    FrameInput input;
    input.pointer = ScreenPoint{5, 5};
    input.modifiers = modifiers;
    input.events.push_back(KeyEvent{k, true, false, modifiers});
    input.events.push_back(KeyEvent{k, false, false, modifiers});
    return input;
}

class NoteEditor : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing::private_board_folder(dir_.path(), board_dir_));
        app_ = board_app_new(board_dir_, clock_.clock());
        app_.show_help = false;
        testing::shared_atlas(&fonts_);
    }
    void frame(const FrameInput& input = {}) { headless_.frame(app_, input); }
    void input(const FrameInput& in) {
        frame(in);
        frame();
    }
    static ImGuiInputTextState* editor_state() {
        const ImGuiID active = ImGui::GetActiveID();
        return active != 0 ? ImGui::GetInputTextState(active) : nullptr;
    }
    static std::string editor_buffer() {
        const ImGuiInputTextState* state = editor_state();
        return state ? std::string(state->TextA.Data, std::size_t(state->CurLenA)) : std::string("no editor");
    }
    // The card's lines of the note's text, as the input should hold them.
    std::string card_lines(const Item& note) {
        const std::string& text = std::get<kind::Note>(note.kind).text;
        return soft_wrapped(text, note_text_lines(*fonts_, text, note.size.x)).shown;
    }
    // The editor's own scrolling (the input is a child window of the editor's area).
    static ImVec2 editor_scroll() {
        ImGuiWindow* area = ImGui::FindWindowByName("plumedeck-text-editor");
        if (!area) return {-1, -1};
        ImVec2 most{0, 0};
        for (ImGuiWindow* child : area->DC.ChildWindows) {
            most.x = std::max(most.x, child->Scroll.x);
            most.y = std::max(most.y, child->Scroll.y);
        }
        return most;
    }

    testing::TempDir dir_;
    std::filesystem::path board_dir_;
    testing::FakeClock clock_;
    testing::Headless headless_{clock_};
    BoardApp app_;
    UiFonts* fonts_ = nullptr;
    TextHeightCache headless_text_cache_;
};

const char* const kSentence = "Warm rim light from the left, cool fill from the sky, keep the shadows soft";

TEST_F(NoteEditor, TheEditorHoldsTheCardsLinesAtEveryZoom) {
    for (const float zoom : {1.0f, 0.5f, 3.0f}) {
        SCOPED_TRACE(::testing::Message() << "zoom " << zoom);
        app_.board.items.clear();
        app_.board.view = View{{40, 40}, zoom};
        const std::uint64_t id = add_note_at(app_, {0, 0}, {60, 60});
        frame();
        frame();
        ASSERT_NE(editor_state(), nullptr);
        input(typed(kSentence));
        for (int i = 0; i < 3; ++i) input(key(Key::Enter));
        const Item& note = *find_item(app_.board, id);
        const std::string text = std::get<kind::Note>(note.kind).text;
        EXPECT_EQ(text, std::string(kSentence) + "\n\n\n");  // no soft break in the note
        const std::string lines = card_lines(note);
        ASSERT_GE(std::count(lines.begin(), lines.end(), '\n'), 5) << "the sentence wraps";
        EXPECT_EQ(editor_buffer(), lines);
        // The note grew with its lines, and the input shows all of them without scrolling.
        EXPECT_FLOAT_EQ(note.size.y, note_height_for_text(headless_text_cache_, *fonts_, text, note.size.x));
        const ImVec2 scroll = editor_scroll();
        EXPECT_EQ(scroll.x, 0.0f);
        EXPECT_EQ(scroll.y, 0.0f);
        commit_note_edit(app_);
        frame();
    }
}

TEST_F(NoteEditor, CaretSelectionCopyAndPasteWorkAcrossWrappedLines) {
    app_.board.view = View{{40, 40}, 1.0f};
    const std::uint64_t id = add_note_at(app_, {0, 0}, {60, 60});
    frame();
    frame();
    input(typed(kSentence));
    const auto text = [&] { return std::get<kind::Note>(find_item(app_.board, id)->kind).text; };
    // Select all and copy: the clipboard has the text, not the card's lines.
    input(key(Key::A, Modifiers{.ctrl = true}));
    input(key(Key::C, Modifiers{.ctrl = true}));
    EXPECT_STREQ(ImGui::GetClipboardText(), kSentence);
    // Paste it back at the end: the text twice, wrapped afresh.
    input(key(Key::End, Modifiers{.ctrl = true}));
    input(typed(" "));
    input(key(Key::V, Modifiers{.ctrl = true}));
    EXPECT_EQ(text(), std::string(kSentence) + " " + kSentence);
    EXPECT_EQ(editor_buffer(), card_lines(*find_item(app_.board, id)));
    // The caret goes up a line and the typing lands there, in the text.
    input(key(Key::Home, Modifiers{.ctrl = true}));
    input(key(Key::ArrowDown));
    input(key(Key::Home));
    const std::string buffer = editor_buffer();
    const std::size_t second_line = buffer.find('\n') + 1;
    input(typed("#"));
    const std::size_t in_text = text_position(shown_breaks(soft_wrapped(std::string(kSentence), note_text_lines(
                                                   *fonts_, kSentence, find_item(app_.board, id)->size.x))),
                                              second_line);
    EXPECT_EQ(text().substr(in_text, 1), "#") << text();
    // Backspace at the start of a wrapped line takes the blank before it.
    input(key(Key::Backspace));
    input(key(Key::Backspace));
    EXPECT_EQ(text().size(), 2 * std::string(kSentence).size());  // "#" and one blank gone
    EXPECT_EQ(text().find('#'), std::string::npos);
    // Cut a selection across the first break: the clipboard has its text.
    input(key(Key::Home, Modifiers{.ctrl = true}));
    for (int i = 0; i < 2; ++i) input(key(Key::ArrowDown, Modifiers{.shift = true}));
    const std::string before_cut = text();
    input(key(Key::X, Modifiers{.ctrl = true}));
    const std::string cut = ImGui::GetClipboardText();
    EXPECT_EQ(cut.find('\n'), std::string::npos);
    EXPECT_EQ(cut + text(), before_cut);
}

// Keys typed faster than the frames come (a slow frame, a quick hand, a tool) reach
// the note as typed: no second Enter or Backspace lost, no letter taken before the
// Enter typed ahead of it. The window's collector cuts its input into frames.
TEST_F(NoteEditor, TypingFasterThanTheFramesReachesTheNoteAsTyped) {
    struct Tap {
        Key key;
        std::string text;
    };
    const std::vector<Tap> taps = {{Key::A, "a"},     {Key::B, "b"},         {Key::Enter, ""},
                                   {Key::Enter, ""},  {Key::C, "c"},         {Key::Backspace, ""},
                                   {Key::Backspace, ""}, {Key::D, "d"},      {Key::D, "d"},
                                   {Key::Enter, ""},  {Key::Enter, ""}};
    for (const bool frame_after_each_key : {false, true}) {
        SCOPED_TRACE(frame_after_each_key ? "a frame after each key" : "every key before one frame");
        app_.board.items.clear();
        app_.board.view = View{{40, 40}, 1.0f};
        const std::uint64_t id = add_note_at(app_, {0, 0}, {60, 60});
        frame();
        frame();
        ASSERT_NE(editor_state(), nullptr);
        InputCollector collector;
        collector.pointer_moved({5, 5});
        for (const Tap& tap : taps) {
            collector.key(KeyEvent{tap.key, true, false, {}});
            collector.text(tap.text);
            collector.key(KeyEvent{tap.key, false, false, {}});
            if (frame_after_each_key) frame(collector.take());
        }
        while (collector.has_pending()) frame(collector.take());
        frame(collector.take());  // the last key shown up again
        EXPECT_EQ(std::get<kind::Note>(find_item(app_.board, id)->kind).text, "ab\ndd\n\n");
        commit_note_edit(app_);
        frame();
    }
}

}  // namespace
}  // namespace plume
