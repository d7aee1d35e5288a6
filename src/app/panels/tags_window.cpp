#include "app/panels/tags_window.h"

#include "app/panels/text_input.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <utility>

#include "app/edit/undo.h"
#include "app/panels/text_input.h"

namespace plume {

bool key_pressed_in_frame(const FrameInput& input, Key key) {
    for (const InputEvent& event : input.events) {
        if (const auto* k = std::get_if<KeyEvent>(&event); k && k->pressed && k->key == key) return true;
    }
    return false;
}

float button_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

void wrap_row_before(float width, float row_left, float limit) {
    ImGui::SameLine();
    if (ImGui::GetCursorScreenPos().x + width > row_left + limit) ImGui::NewLine();
}

namespace {

// Chips and suggestions wrap at the width of the input.
constexpr float kRowWidth = 260.0f;

void tags_window_selection_chips(const TagsWindowView& view, TagsWindowRequests& requests) {
    const float row_left = ImGui::GetCursorScreenPos().x;
    for (std::size_t i = 0; i < view.selection_tags.size(); ++i) {
        const SelectionTag& entry = view.selection_tags[i];
        const std::string text = selection_tag_chip_text(entry, view.selected);
        if (i > 0) wrap_row_before(button_width(text.c_str()), row_left, kRowWidth);
        ImGui::PushID(int(i));
        if (ImGui::Button(text.c_str())) requests.remove = entry.tag;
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
        if (ImGui::SmallButton(text.c_str())) requests.add = view.suggestions[i];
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

    if (std::exchange(state.focus_tag_input, false)) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(kRowWidth);
    if (fonts) {
        input_text_keeping_characters("##new-tag", "Add a tag and press Enter", state.new_tag_text, input, *fonts);
    } else {
        ImGui::InputTextWithHint("##new-tag", "Add a tag and press Enter", &state.new_tag_text);
    }
    if (ImGui::IsItemDeactivated() && key_pressed_in_frame(input, Key::Enter)) {
        requests.add = std::exchange(state.new_tag_text, std::string());
        state.focus_tag_input = true;  // the next tag can be typed at once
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
