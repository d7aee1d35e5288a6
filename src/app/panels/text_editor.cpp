#include "app/panels/text_editor.h"

#include <imgui.h>
#include <imgui_internal.h>  // ActiveIdIsJustActivated: where a note's cursor starts
#include <imgui_stdlib.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/canvas/painter_text.h"
#include "app/edit/note_wrap.h"
#include "app/edit/notes.h"
#include "app/panels/text_input.h"
#include "platform/font_atlas.h"
#include "platform/imgui_input.h"

namespace plume {
namespace {

constexpr ImGuiWindowFlags kAreaFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNav;

struct EditorInput {
    bool cursor_to_end = false;  // a note's editor, not a title's
    std::string insert;          // typed or pasted text the toolkit cannot take itself, as the atlas holds it
    // A note's editor shows its text in the card's lines: the input holds `wrapped`,
    // the text (as the atlas holds it) with a line feed at each soft break.
    bool wrap = false;
    UiFonts* fonts = nullptr;
    float width = 0.0f;           // the note's, in board units
    bool forward_delete = false;  // the Delete key was pressed in this frame
    bool copy = false;            // Ctrl+C or Ctrl+Insert
    bool cut = false;             // Ctrl+X or Shift+Delete
    SoftWrappedText wrapped;
    std::string text;                      // the text after this frame's typing, without soft breaks
    std::optional<std::string> clipboard;  // what a copy or cut took, without soft breaks
};

// After the toolkit's typing: the text without its soft breaks (a Backspace or Delete
// on one takes the character beside it), what a copy or cut took in the text's own
// terms, and the input given the text wrapped afresh, caret and selection kept at their
// places in the text.
void keep_soft_wrapped(ImGuiInputTextCallbackData* data, EditorInput& input) {
    const std::string after(data->Buf, std::size_t(data->BufTextLen));
    const Unwrapped edit = unwrap_edit(input.wrapped, after, input.forward_delete);
    const auto in_text = [&](int at) { return text_position(edit.breaks_shown, std::size_t(at)); };
    const std::size_t caret = edit.caret ? *edit.caret : in_text(data->CursorPos);
    const std::size_t selection_start = edit.caret ? caret : in_text(data->SelectionStart);
    const std::size_t selection_end = edit.caret ? caret : in_text(data->SelectionEnd);
    if (input.copy && selection_start != selection_end) {
        const std::size_t from = std::min(selection_start, selection_end);
        input.clipboard = edit.text.substr(from, std::max(selection_start, selection_end) - from);
    }
    if (input.cut && !edit.removed.empty()) input.clipboard = edit.removed;
    SoftWrappedText next = soft_wrapped(edit.text, note_text_lines(*input.fonts, edit.text, input.width));
    if (next.shown != after) {
        data->DeleteChars(0, data->BufTextLen);
        data->InsertChars(0, next.shown.data(), next.shown.data() + next.shown.size());
    }
    data->CursorPos = int(shown_position(next, caret));
    data->SelectionStart = int(shown_position(next, selection_start));
    data->SelectionEnd = int(shown_position(next, selection_end));
    input.text = edit.text;
    input.wrapped = std::move(next);
}

// A note's editor opens with the cursor after the last character, where typing
// continues the text; a frame title is selected whole instead (AutoSelectAll). Typed
// or pasted characters beyond 16 bits (emoji) go in here, over the selection, under
// their private codes, since the toolkit's own typing and pasting drop them.
int editor_input_callback(ImGuiInputTextCallbackData* data) {
    auto* input = static_cast<EditorInput*>(data->UserData);
    if (input->cursor_to_end && GImGui->ActiveIdIsJustActivated) {
        data->CursorPos = data->BufTextLen;
        data->SelectionStart = data->SelectionEnd = data->BufTextLen;
    }
    if (!input->insert.empty()) {
        insert_over_selection(data, input->insert);
        input->insert.clear();
    }
    if (input->wrap) keep_soft_wrapped(data, *input);
    return 0;
}

// Where the editor's typing begins in the frame's events: in the frame of its request,
// at the first key press after the event that asked for it (the text typed by that key
// itself, the n of N, is not the note's); in every other frame, at the first event.
std::size_t editor_typing_start(const FrameInput& input, bool granted_now, std::size_t from) {
    if (!granted_now || from == 0) return 0;
    while (from < input.events.size()) {
        const auto* key = std::get_if<KeyEvent>(&input.events[from]);
        if (key && key->pressed) break;
        ++from;
    }
    return from;
}

bool key_pressed(const FrameInput& input, Key which, const std::function<bool(const Modifiers&)>& with) {
    return std::any_of(input.events.begin(), input.events.end(), [&](const InputEvent& event) {
        const auto* key = std::get_if<KeyEvent>(&event);
        return key && key->pressed && key->key == which && with(key->modifiers);
    });
}

bool escape_pressed(const FrameInput& input) {
    return key_pressed(input, Key::Escape, [](const Modifiers&) { return true; });
}

ImU32 opaque_color(Rgb c) { return IM_COL32(c.r, c.g, c.b, 255); }

}  // namespace

std::optional<TextEditorOutcome> text_editor_area(BoardApp& app, FrameContext& frame, const ScreenRect& canvas,
                                                  bool grant_focus) {
    if (!app.text_edit.editing_item) return std::nullopt;
    const std::uint64_t id = *app.text_edit.editing_item;
    Item* item = find_item(app.board, id);
    if (!item) return std::nullopt;
    const std::optional<TextEditorLayout> layout = text_editor_layout(*item, app.board.view, canvas.min);
    if (!layout) return std::nullopt;
    std::string& text = layout->multiline ? std::get<kind::Note>(item->kind).text
                                          : std::get<kind::Frame>(item->kind).title;

    const ScreenRect& e = layout->rect;
    ImFont* font = frame.fonts.pick(FontFamily::Proportional, layout->font_size);
    const float line = layout->font_size;
    // The input holds the text as the font atlas does (characters beyond 16 bits under
    // private codes, as typed input reaches the toolkit), and gives it back as typed.
    // A note's text is broken into the lines its card shows.
    const std::string shown_before = frame.fonts.atlas_text(text);
    EditorInput editor_input;
    std::string shown = shown_before;
    if (layout->multiline) {
        editor_input.wrap = true;
        editor_input.fonts = &frame.fonts;
        editor_input.width = item->size.x;
        editor_input.text = shown_before;
        editor_input.wrapped = soft_wrapped(shown_before, note_text_lines(frame.fonts, shown_before, item->size.x));
        editor_input.forward_delete = key_pressed(frame.input, Key::Delete, [](const Modifiers& m) { return !m.shift; });
        editor_input.copy = key_pressed(frame.input, Key::C, [](const Modifiers& m) { return m.command(); }) ||
                            key_pressed(frame.input, Key::Insert, [](const Modifiers& m) { return m.command(); });
        editor_input.cut = key_pressed(frame.input, Key::X, [](const Modifiers& m) { return m.command(); }) ||
                           key_pressed(frame.input, Key::Delete, [](const Modifiers& m) { return m.shift; });
        shown = editor_input.wrapped.shown;
    }
    // A title is centred in its editor rectangle; a note's text starts at its top-left
    // corner, where the painter draws it. A note's input holds all its lines (the caret's
    // empty line after a final Enter too), so none is cut or scrolled; the point added
    // keeps rounding from showing a scrollbar for text that fits.
    const float lines_shown = float(std::count(shown.begin(), shown.end(), '\n') + 1);
    const float input_height = layout->multiline ? std::max(e.height(), lines_shown * line) + 1.0f : line;
    const float pad_y = layout->multiline ? 0.0f : std::max(0.0f, (e.height() - line) / 2.0f);
    const float height = input_height + 2.0f * pad_y;

    ImGui::SetNextWindowPos(ImVec2(e.min.x, e.min.y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(layout->desired_width, height), ImGuiCond_Always);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, pad_y));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    // A line typed beyond the body shows for one frame before the note grows to fit.
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 1.0f);
    // The item's own body shows through: the editor draws only the text, cursor and selection.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, opaque_color(layout->text_color));
    ImGui::Begin("plumedeck-text-editor", nullptr, kAreaFlags);
    if (font) {
        ImGui::PushFont(font);
        ImGui::SetWindowFontScale(layout->font_size / font->FontSize);
    }
    ImGui::PushID(std::to_string(id).c_str());  // a new item never inherits another's input state

    // The input takes the focus in this very frame, with the frame's typing from the
    // request on: a key typed right after N is the note's, not a canvas command.
    const std::size_t typing_from = editor_typing_start(frame.input, grant_focus, app.text_edit.editor_events_from);
    app.text_edit.editor_events_from = 0;
    if (grant_focus) {
        focus_text_input_now(ImGui::GetID("##text"));
        // The toolkit would type the frame's characters before the callback puts a
        // note's cursor at the end: the editor inserts them itself, after it.
        ImGui::GetIO().InputQueueCharacters.resize(0);
    }
    const std::string before = text;
    const ImVec2 size(layout->desired_width, height);
    editor_input.cursor_to_end = layout->multiline;
    editor_input.insert =
        text_beyond_the_toolkit(frame.input, frame.fonts, layout->multiline, typing_from, grant_focus);
    if (layout->multiline) {
        // Lines are broken by the card's rule, never by scrolling sideways.
        ImGui::InputTextMultiline("##text", &shown, size,
                                  ImGuiInputTextFlags_CallbackAlways | ImGuiInputTextFlags_NoHorizontalScroll,
                                  editor_input_callback, &editor_input);
        if (editor_input.text != shown_before) text = frame.fonts.text_of(editor_input.text);
        if (editor_input.clipboard) ImGui::SetClipboardText(frame.fonts.text_of(*editor_input.clipboard).c_str());
    } else {
        ImGui::SetNextItemWidth(layout->desired_width);
        ImGui::InputText("##text", &shown, ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_CallbackAlways,
                         editor_input_callback, &editor_input);
        if (shown != shown_before) text = frame.fonts.text_of(shown);
    }
    const bool active = ImGui::IsItemActive();
    const ImVec2 item_min = ImGui::GetItemRectMin();
    const ImVec2 item_max = ImGui::GetItemRectMax();

    ImGui::PopID();
    if (font) ImGui::PopFont();
    ImGui::End();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(6);

    TextEditorOutcome outcome;
    outcome.rect = {{std::min(e.min.x, item_min.x), std::min(e.min.y, item_min.y)},
                    {std::max(e.max.x, item_max.x), std::max(e.max.y, item_max.y)}};
    outcome.changed = text != before;
    // The toolkit never sees Escape (it would revert the text): Escape ends the edit
    // here, keeping the text typed so far.
    outcome.commit = !grant_focus && (!(active && frame.input.focused) || escape_pressed(frame.input));
    return outcome;
}

}  // namespace plume
