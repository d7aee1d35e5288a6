#include "app/panels/tags_window.h"

#include <imgui.h>
#include <imgui_internal.h>  // the active id: whether the input holds the focus
#include <imgui_stdlib.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/edit/undo.h"
#include "app/panels/text_input.h"
#include "platform/font_atlas.h"

namespace plume {

bool key_pressed_in_frame(const FrameInput& input, Key key, std::size_t from) {
    for (std::size_t i = from; i < input.events.size(); ++i) {
        if (const auto* k = std::get_if<KeyEvent>(&input.events[i]); k && k->pressed && k->key == key) return true;
    }
    return false;
}

float button_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, false).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

bool text_button(std::string_view text, bool small) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImGuiStyle& style = ImGui::GetStyle();
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    const ImGuiID id = ImHashData(begin, text.size(), window->IDStack.back());
    const ImVec2 text_size = ImGui::CalcTextSize(begin, end, false);
    const float padding_y = small ? 0.0f : style.FramePadding.y;
    const ImVec2 size(text_size.x + style.FramePadding.x * 2.0f, text_size.y + padding_y * 2.0f);
    ImVec2 pos = window->DC.CursorPos;
    // A small button sits on the line's text baseline, as the toolkit's own does.
    if (small && padding_y < window->DC.CurrLineTextBaseOffset) pos.y += window->DC.CurrLineTextBaseOffset - padding_y;
    const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(size, padding_y);
    if (!ImGui::ItemAdd(bb, id)) return false;
    bool hovered = false;
    bool held = false;
    const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    const ImU32 fill = ImGui::GetColorU32(held && hovered ? ImGuiCol_ButtonActive
                                          : hovered       ? ImGuiCol_ButtonHovered
                                                          : ImGuiCol_Button);
    ImGui::RenderNavHighlight(bb, id);
    ImGui::RenderFrame(bb.Min, bb.Max, fill, true, style.FrameRounding);
    const ImVec2 at(bb.Min.x + std::max(0.0f, (size.x - text_size.x) * style.ButtonTextAlign.x),
                    bb.Min.y + std::max(0.0f, (size.y - text_size.y) * style.ButtonTextAlign.y));
    window->DrawList->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), begin, end);
    return pressed;
}

void wrap_row_before(float width, float row_left, float limit) {
    ImGui::SameLine();
    if (ImGui::GetCursorScreenPos().x + width > row_left + limit) ImGui::NewLine();
}

namespace {

// The text as the input holds it: characters beyond 16 bits under the atlas's private
// codes when there are fonts, as they stand otherwise (headless layouts).
std::string atlas_form(UiFonts* fonts, const std::string& text) { return fonts ? fonts->atlas_text(text) : text; }
std::string text_form(UiFonts* fonts, const std::string& shown) { return fonts ? fonts->text_of(shown) : shown; }

// The frame's typing from the event `from` on, split at its Enter presses: the text
// before the first, between each two and after the last; one part when Enter was not
// pressed. Characters beyond 16 bits are kept when there are fonts, as the atlas holds
// them.
std::vector<std::string> typing_between_enters(const FrameInput& input, UiFonts* fonts, std::size_t from) {
    std::vector<std::string> parts(1);
    for (std::size_t i = from; i < input.events.size(); ++i) {
        const InputEvent& event = input.events[i];
        if (const auto* key = std::get_if<KeyEvent>(&event); key && key->pressed && key->key == Key::Enter) {
            parts.emplace_back();
        } else if (const auto* text = std::get_if<TextEvent>(&event)) {
            if (!has_private_code_characters(text->text)) {
                parts.back() += text->text;
            } else if (fonts) {
                parts.back() += fonts->atlas_text(text->text);
            }
        }
    }
    return parts;
}

// What the callback does to the input this frame. When it types the frame's typing
// itself (`own_typing`: Enter was pressed, or the input takes the focus now): the typing
// before the first Enter goes in at the cursor; at an Enter the input's text is taken as
// a tag (`ended`), and the input goes on with the typing after the last Enter.
// Otherwise it inserts what the toolkit cannot take itself (characters beyond 16 bits).
struct TagInputTyping {
    bool own_typing = false;
    std::vector<std::string> parts;
    std::string ended;
    std::string insert;
};

int tag_input_callback(ImGuiInputTextCallbackData* data) {
    auto* typing = static_cast<TagInputTyping*>(data->UserData);
    if (!typing->own_typing) {
        if (!typing->insert.empty()) insert_over_selection(data, std::exchange(typing->insert, std::string()));
        return 0;
    }
    typing->own_typing = false;  // done: the input has taken the frame's typing
    if (!typing->parts.front().empty()) insert_over_selection(data, typing->parts.front());
    if (typing->parts.size() < 2) return 0;
    typing->ended.assign(data->Buf, std::size_t(data->BufTextLen));
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, typing->parts.back().c_str());
    return 0;
}

// Chips and suggestions wrap at the width of the input.
constexpr float kRowWidth = 260.0f;

void tags_window_selection_chips(const TagsWindowView& view, TagsWindowRequests& requests) {
    const float row_left = ImGui::GetCursorScreenPos().x;
    for (std::size_t i = 0; i < view.selection_tags.size(); ++i) {
        const SelectionTag& entry = view.selection_tags[i];
        const std::string text = selection_tag_chip_text(entry, view.selected);
        if (i > 0) wrap_row_before(button_width(text.c_str()), row_left, kRowWidth);
        ImGui::PushID(int(i));
        if (text_button(text)) requests.remove = entry.tag;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Remove from the selection");
        ImGui::PopID();
    }
}

void tags_window_suggestions(const TagsWindowView& view, TagsWindowRequests& requests) {
    const float row_left = ImGui::GetCursorScreenPos().x;
    for (std::size_t i = 0; i < view.suggestions.size(); ++i) {
        const std::string text = "+ " + view.suggestions[i];
        if (i > 0) wrap_row_before(button_width(text.c_str()), row_left, kRowWidth);
        ImGui::PushID(int(i));
        if (text_button(text, true)) requests.add = view.suggestions[i];
        ImGui::PopID();
    }
}

}  // namespace

TagsWindowView tags_window_view(const BoardApp& app) {
    TagsWindowView view;
    view.selected = count_selected_items(app.board.items, app.selection);
    view.selection_tags = collect_selection_tags(app.board.items, app.selection);
    view.suggestions = tag_suggestions(app.board.items, view.selection_tags, view.selected);
    return view;
}

void tags_window_body(const TagsWindowView& view, TagsWindowState& state, const FrameInput& input,
                      TagsWindowRequests& requests, UiFonts* fonts) {
    if (view.selection_tags.empty()) ImGui::TextDisabled("No tags yet");
    tags_window_selection_chips(view, requests);
    ImGui::Dummy(ImVec2(0, 4));

    ImGui::SetNextItemWidth(kRowWidth);
    // While the input holds the focus it keeps it over Enter, which the window handles
    // itself in the order of the frame's events: the toolkit would let the focus go and
    // take it back frames later, dropping or misplacing what is typed meanwhile. Asked
    // for the focus (Ctrl+T, or an earlier Enter), it takes it in this very frame, with
    // the typing from the request on: the toolkit's own request would wait a frame.
    const ImGuiID id = ImGui::GetID("##new-tag");
    const std::optional<std::size_t> typing_from = grant_focus_request(state.focus_tag_input, id);
    const bool focused = typing_from || ImGui::GetActiveID() == id;
    TagInputTyping typing;
    typing.parts = focused ? typing_between_enters(input, fonts, typing_from.value_or(0)) : std::vector<std::string>(1);
    typing.own_typing = typing.parts.size() > 1 || typing_from.has_value();
    if (focused && !typing.own_typing && fonts) typing.insert = text_beyond_the_toolkit(input, *fonts, false);
    std::string shown = atlas_form(fonts, state.new_tag_text);
    const std::string shown_before = shown;
    {
        const ToolkitTypingHidden hidden(typing.own_typing);
        ImGui::InputTextWithHint("##new-tag", "Add a tag and press Enter", &shown, ImGuiInputTextFlags_CallbackAlways,
                                 tag_input_callback, &typing);
    }
    if (shown != shown_before) state.new_tag_text = text_form(fonts, shown);
    settle_focus_request(state.focus_tag_input, id);
    const std::vector<std::string>& parts = typing.parts;
    if (parts.size() > 1 && !typing.own_typing) {
        requests.typed.push_back(text_form(fonts, typing.ended));
        for (auto part = parts.begin() + 1; part != parts.end() - 1; ++part) {
            requests.typed.push_back(text_form(fonts, *part));
        }
        requests.close = false;
    } else if (ImGui::IsItemDeactivated() && key_pressed_in_frame(input, Key::Enter)) {
        // Enter in the frame the input took the focus in by a click.
        requests.typed.push_back(std::exchange(state.new_tag_text, std::string()));
        state.focus_tag_input = {true, 0};  // the next tag can be typed at once
        requests.close = false;
    }

    if (!view.suggestions.empty()) {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::TextDisabled("On this board");
        tags_window_suggestions(view, requests);
    }
}

void tags_window(BoardApp& app, FrameContext& frame) {
    if (app.selection.empty()) {
        app.tags_window.tags_open = false;
        return;
    }
    const TagsWindowView view = tags_window_view(app);
    TagsWindowRequests requests;
    requests.close = key_pressed_in_frame(frame.input, Key::Escape);
    bool open = true;  // the title bar's close button

    const std::string title = "Tags \u00b7 " + std::to_string(view.selected) + " selected###plumedeck-tags";
    ImGui::SetNextWindowPos(ImVec2(frame.area.center().x, frame.area.min.y + 60.0f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.0f));
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                        ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin(title.c_str(), &open, kFlags)) tags_window_body(view, app.tags_window, frame.input, requests, &frame.fonts);
    ImGui::End();

    for (const std::string& typed : requests.typed) {
        if (std::optional<std::string> tag = normalize_tag(typed)) {
            push_undo_snapshot(app);
            add_tag_to_selected(app.board.items, app.selection, *tag);
            mark_changed(app);
        }
    }
    if (requests.add) {
        if (std::optional<std::string> tag = normalize_tag(*requests.add)) {
            push_undo_snapshot(app);
            add_tag_to_selected(app.board.items, app.selection, *tag);
            mark_changed(app);
        }
    }
    if (requests.remove) {
        push_undo_snapshot(app);
        remove_tag_from_selected(app.board.items, app.selection, *requests.remove);
        mark_changed(app);
    }
    if (!open || requests.close) app.tags_window.tags_open = false;
}

}  // namespace plume
