/*
 * Lets an ImGui single-line input keep characters that the toolkit's own typing loses. The text
 * handled is each frame's typed or pasted text that holds private codes or, in the frame a focus
 * request is granted, all typing from the request's event on. That text is filtered, put in atlas
 * form and inserted by the input's callback. The widget edits the atlas form, and it is turned
 * back only when changed.
 */
#include "app/panels/text_input.h"

#include <imgui_internal.h>  // the active id: whether the input holds the focus
#include <imgui_stdlib.h>

#include <algorithm>
#include <variant>

#include "base/text.h"
#include "platform/font_atlas.h"
#include "platform/imgui_input.h"

namespace plume {
namespace {

// What the toolkit's own typing would keep of a character.
bool kept_by_input(char32_t c, bool multiline) { return c >= 0x20 ? c != 0x7F : multiline && c == U'\n'; }

// Below 0x20, only a line feed in a multi-line input survives, and 0x7F never does: "a\tb" becomes
// "ab".
std::string kept_characters(std::string_view utf8, bool multiline) {
    std::string out;
    for (char32_t c : decode_utf8(utf8)) {
        if (kept_by_input(c, multiline)) append_utf8(out, c);
    }
    return out;
}

struct KeepingInput {
    std::string insert;  // as the atlas holds it
};

// With CallbackAlways the callback runs on every call, so the insert is cleared after its first
// use to go in only once.
int keeping_callback(ImGuiInputTextCallbackData* data) {
    auto* input = static_cast<KeepingInput*>(data->UserData);
    if (!input->insert.empty()) {
        insert_over_selection(data, input->insert);
        input->insert.clear();
    }
    return 0;
}

}  // namespace

std::string text_beyond_the_toolkit(const FrameInput& input, UiFonts& fonts, bool multiline, std::size_t from,
                                    bool every_typed) {
    std::string out;
    for (std::size_t i = from; i < input.events.size(); ++i) {
        const InputEvent& event = input.events[i];
        const std::string* text = nullptr;
        bool typed = false;
        if (const auto* t = std::get_if<TextEvent>(&event)) {
            text = &t->text;
            typed = true;
        }
        if (const auto* pasted = std::get_if<PasteEvent>(&event)) text = &pasted->text;
        // Typed text counts only with every_typed; otherwise only text holding private-code
        // characters is taken, whether typed or pasted.
        if (text && ((typed && every_typed) || has_private_code_characters(*text))) {
            out += fonts.atlas_text(kept_characters(*text, multiline));
        }
    }
    return out;
}

void insert_over_selection(ImGuiInputTextCallbackData* data, const std::string& atlas_text) {
    // The selection's ends may come in either order; a selection is deleted first so the insert
    // replaces it.
    const int from = std::min(data->SelectionStart, data->SelectionEnd);
    const int to = std::max(data->SelectionStart, data->SelectionEnd);
    if (from != to) {
        data->DeleteChars(from, to - from);
        data->CursorPos = from;
    }
    data->InsertChars(data->CursorPos, atlas_text.c_str());
    // Collapses the selection at the cursor so nothing stays selected after the insert.
    data->SelectionStart = data->SelectionEnd = data->CursorPos;
}

std::optional<std::size_t> grant_focus_request(const TextInputFocusRequest& request, ImGuiID id) {
    if (!request.asked) return std::nullopt;
    focus_text_input_now(id);
    return request.typing_from;
}

void settle_focus_request(TextInputFocusRequest& request, ImGuiID id) {
    if (!request.asked) return;
    if (ImGui::GetActiveID() == id) {
        request = {};
    } else {
        // Not focused yet: the request stands, and with 0 the next frame hands the input all of
        // its typing.
        request.typing_from = 0;
    }
}

ToolkitTypingHidden::ToolkitTypingHidden(bool hidden) {
    ImGuiIO& io = ImGui::GetIO();
    // Saved whether or not hidden, so the destructor restores the right value in both cases.
    enter_held_ = io.KeysDownDuration[std::size_t(Key::Enter)];
    if (!hidden) return;
    io.KeysDownDuration[std::size_t(Key::Enter)] = -1.0f;  // not pressed, for the toolkit
    // Emptying the queue keeps the toolkit from typing characters that the callback inserts
    // itself.
    io.InputQueueCharacters.resize(0);
}

ToolkitTypingHidden::~ToolkitTypingHidden() { ImGui::GetIO().KeysDownDuration[std::size_t(Key::Enter)] = enter_held_; }

bool input_text_keeping_characters(const char* label, const char* hint, std::string& text, const FrameInput& input,
                                   UiFonts& fonts, ImGuiInputTextFlags flags, TextInputFocusRequest* focus) {
    const ImGuiID id = ImGui::GetID(label);
    const std::optional<std::size_t> typing_from = focus ? grant_focus_request(*focus, id) : std::nullopt;
    std::string shown = fonts.atlas_text(text);
    // Kept to tell whether the widget changed the text; unchanged text is not converted back.
    const std::string shown_before = shown;
    // In the frame it takes the focus in, the input is given the typing from the request
    // on; in the others, what the toolkit cannot take itself.
    KeepingInput keeping{typing_from ? text_beyond_the_toolkit(input, fonts, false, *typing_from, true)
                                     : text_beyond_the_toolkit(input, fonts, false)};
    bool result = false;
    {
        // Scoped so Enter is restored before the focus request is settled.
        const ToolkitTypingHidden hidden(typing_from.has_value());
        result = ImGui::InputTextWithHint(label, hint, &shown, flags | ImGuiInputTextFlags_CallbackAlways,
                                          keeping_callback, &keeping);
    }
    if (shown != shown_before) text = fonts.text_of(shown);
    // Settled after drawing, so the active id shows whether this draw took the focus.
    if (focus) settle_focus_request(*focus, id);
    return result;
}

}  // namespace plume
