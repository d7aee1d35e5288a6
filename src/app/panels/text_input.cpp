#include "app/panels/text_input.h"

#include <imgui_stdlib.h>

#include <algorithm>
#include <variant>

#include "base/text.h"
#include "platform/font_atlas.h"

namespace plume {
namespace {

// What the toolkit's own typing would keep of a character.
bool kept_by_input(char32_t c, bool multiline) { return c >= 0x20 ? c != 0x7F : multiline && c == U'\n'; }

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
        if (text && ((typed && every_typed) || has_private_code_characters(*text))) {
            out += fonts.atlas_text(kept_characters(*text, multiline));
        }
    }
    return out;
}

void insert_over_selection(ImGuiInputTextCallbackData* data, const std::string& atlas_text) {
    const int from = std::min(data->SelectionStart, data->SelectionEnd);
    const int to = std::max(data->SelectionStart, data->SelectionEnd);
    if (from != to) {
        data->DeleteChars(from, to - from);
        data->CursorPos = from;
    }
    data->InsertChars(data->CursorPos, atlas_text.c_str());
    data->SelectionStart = data->SelectionEnd = data->CursorPos;
}

bool input_text_keeping_characters(const char* label, const char* hint, std::string& text, const FrameInput& input,
                                   UiFonts& fonts, ImGuiInputTextFlags flags) {
    std::string shown = fonts.atlas_text(text);
    const std::string shown_before = shown;
    KeepingInput keeping{text_beyond_the_toolkit(input, fonts, false)};
    const bool result = ImGui::InputTextWithHint(label, hint, &shown, flags | ImGuiInputTextFlags_CallbackAlways,
                                                 keeping_callback, &keeping);
    if (shown != shown_before) text = fonts.text_of(shown);
    return result;
}

}  // namespace plume
