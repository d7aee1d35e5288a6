/*
 * Draws the search bar at the top centre each frame. search_bar rebuilds a SearchPanelState from
 * the board (hits for the query, tag counts), and search_panel_body draws the field, count,
 * buttons and tag chips, setting flags. The flags are applied after the window ends: a selection
 * replaces the board selection with the hits, zooms to them and closes the bar.
 */
#include "app/panels/search_bar.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <utility>

#include "app/edit/editing.h"
#include "app/organize/search.h"
#include "app/panels/tags_window.h"
#include "app/panels/text_input.h"
#include "platform/imgui_setup.h"

namespace plume {
namespace {

constexpr float kChipRowWidth = 460.0f;

void search_bar_row(std::string& query, TextInputFocusRequest& focus_search, const FrameInput& input,
                    SearchPanelState& state, UiFonts& fonts) {
    ImGui::SetNextItemWidth(300.0f);
    // Asked for (Ctrl+F), the input takes the focus in this very frame with the typing
    // after the request; the toolkit sees no Enter then, so one typed after it is read here.
    const bool typing_asked = focus_search.asked;
    const std::size_t typing_from = focus_search.typing_from;
    input_text_keeping_characters("##search", "Search tags, notes and frame titles", query, input, fonts, 0,
                                  &focus_search);
    // Enter counts either when it took the field out of editing this frame, or, in the
    // focus-request frame, when it was pressed after the typing the request carried.
    const bool entered = (ImGui::IsItemDeactivated() && key_pressed_in_frame(input, Key::Enter)) ||
                         (typing_asked && ImGui::IsItemActive() && key_pressed_in_frame(input, Key::Enter, typing_from));
    ImGui::SameLine();
    // The count shows only once the query holds words, so an empty query shows no "0 found".
    const std::string found = state.has_words ? std::to_string(state.hits.size()) + " found" : std::string();
    ImGui::TextDisabled("%s", found.c_str());
    if (entered) state.select = true;
    if (key_pressed_in_frame(input, Key::Escape)) state.keep_open = false;

    ImGui::SameLine();
    begin_disabled_look(state.hits.empty());
    if (ImGui::Button("Select")) state.select = true;
    end_disabled_look();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::SetTooltip("Select the matches and zoom to them (Enter)");
    }
    ImGui::SameLine();
    if (ImGui::Button("\u2715")) state.keep_open = false;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Close search (Esc)");
}

void search_tag_chips(std::string& query, std::span<const TagCount> counts) {
    const float row_left = ImGui::GetCursorScreenPos().x;
    const std::size_t shown = std::min(counts.size(), kSearchTagChips);
    for (std::size_t i = 0; i < shown; ++i) {
        const std::string text = counts[i].tag + " " + std::to_string(counts[i].count);
        // Every chip after the first goes through wrap_row_before with its button width and the
        // 460-point row width.
        if (i > 0) wrap_row_before(button_width(text.c_str()), row_left, kChipRowWidth);
        // The index scopes each chip's widget ID, keeping the IDs distinct even if two labels
        // match.
        ImGui::PushID(int(i));
        // A chip click replaces the whole query with its tag.
        if (text_button(text, true)) query = counts[i].tag;
        ImGui::PopID();
    }
}

}  // namespace

void search_panel_body(std::string& query, TextInputFocusRequest& focus_search, const FrameInput& input,
                       SearchPanelState& state, UiFonts& fonts) {
    search_bar_row(query, focus_search, input, state, fonts);
    if (!state.tag_counts.empty()) search_tag_chips(query, state.tag_counts);
}

SearchBarOutcome search_bar(BoardApp& app, FrameContext& frame, const ScreenRect& canvas, std::string& query) {
    // Built afresh every frame; only the returned keep_open outlives the call.
    SearchPanelState state;
    state.has_words = query_has_words(query);
    // Hits are gathered before drawing, so the count shown is this frame's.
    if (state.has_words) state.hits = collect_search_hits(app.board.items, query, app.search_bar.lowered_texts);
    state.tag_counts = count_tags(app.board.items);

    // Pivot (0.5, 0) centres the window horizontally on the area, 10 points below its top.
    ImGui::SetNextWindowPos(ImVec2(frame.area.center().x, frame.area.min.y + 10.0f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.0f));
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("plumedeck-search", nullptr, kFlags)) {
        search_panel_body(query, app.search_bar.focus_search, frame.input, state, frame.fonts);
    }
    ImGui::End();

    // Enter may come in the frame of the typing before it: it selects what the query
    // finds with that typing.
    if (state.select && query_has_words(query)) state.hits = collect_search_hits(app.board.items, query, app.search_bar.lowered_texts);
    // Selection and zoom happen after End, outside the window, and the bar closes only after a
    // selection that found something.
    if (state.select && !state.hits.empty()) {
        app.selection = Selection(state.hits.begin(), state.hits.end());
        zoom_to_fit(app, canvas);
        state.keep_open = false;
    }
    return {state.keep_open};
}

}  // namespace plume
