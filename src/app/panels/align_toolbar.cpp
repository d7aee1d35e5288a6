/*
 * Draws the floating align toolbar and runs the align and space commands on the organisable items
 * of the selection. The toolbar only notes which button was clicked between Begin and End, and
 * runs that command after End. Both commands build their index list from app.board.items and
 * app.selection. Each checks the count first, takes an undo snapshot before editing and marks the
 * app changed afterwards, so an ignored command leaves no snapshot.
 */
#include "app/panels/align_toolbar.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>

#include "app/edit/undo.h"

namespace plume {
namespace {

// One toolbar button: its label, the alignment it runs, and the key combination shown as its
// tooltip.
struct AlignButton {
    const char* text;
    AlignKind kind;
    const char* hover;
};
// Drawn left to right in this order, each placed on the same line after the "Align" label.
constexpr AlignButton kAlignButtons[] = {
    {"Left", AlignKind::Left, "Alt+\u2190"},   {"Center", AlignKind::Center, "Alt+C"},
    {"Right", AlignKind::Right, "Alt+\u2192"}, {"Top", AlignKind::Top, "Alt+\u2191"},
    {"Middle", AlignKind::Middle, "Alt+M"},    {"Bottom", AlignKind::Bottom, "Alt+\u2193"},
};

// IsItemHovered refers to the button just drawn, so the tooltip shows only while that button is
// under the mouse.
bool small_button_with_hover(const char* text, const char* hover) {
    const bool clicked = ImGui::SmallButton(text);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
    return clicked;
}

}  // namespace

// Uses the same filter as the commands, so a caller can tell whether align (two or more) or
// spacing (three or more) would act.
std::size_t organisable_count(const BoardApp& app) {
    return collect_organize_indices(app.board.items, app.selection).size();
}

void align_selected(BoardApp& app, AlignKind kind) {
    const std::vector<std::size_t> indices = collect_organize_indices(app.board.items, app.selection);
    if (indices.size() < 2) return;
    // The snapshot comes after the count check and before the move, so undo restores the positions
    // from before the alignment.
    push_undo_snapshot(app);
    align_items(app.board.items, indices, kind);
    mark_changed(app);
}

void distribute_selected(BoardApp& app, SpaceDirection direction) {
    const std::vector<std::size_t> indices = collect_organize_indices(app.board.items, app.selection);
    // Unlike alignment, a set that is too small is reported in the status line instead of being
    // ignored silently.
    if (indices.size() < 3) {
        set_status(app, "Select 3 or more items to space evenly");
        return;
    }
    push_undo_snapshot(app);
    space_items_evenly(app.board.items, indices, direction);
    mark_changed(app);
}

void align_toolbar(BoardApp& app, FrameContext&, ScreenPoint top_left) {
    // These hold the click until after End, so the board is edited only once the window is closed.
    std::optional<AlignKind> align;
    std::optional<SpaceDirection> space;
    ImGui::SetNextWindowPos(ImVec2(top_left.x, top_left.y), ImGuiCond_Always);
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    // Begin can return false, for example when the window is clipped; End at the bottom still
    // runs, as ImGui requires.
    if (ImGui::Begin("plumedeck-align", nullptr, kFlags)) {
        ImGui::TextDisabled("Align");
        for (const AlignButton& button : kAlignButtons) {
            ImGui::SameLine();
            if (small_button_with_hover(button.text, button.hover)) align = button.kind;
        }
        ImGui::SameLine();
        ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
        ImGui::SameLine();
        ImGui::TextDisabled("Space");
        ImGui::SameLine();
        if (small_button_with_hover("Across", "Alt+H")) space = SpaceDirection::Across;
        ImGui::SameLine();
        if (small_button_with_hover("Down", "Alt+V")) space = SpaceDirection::Down;
    }
    ImGui::End();
    // If both are set in one frame, alignment runs before spacing.
    if (align) align_selected(app, *align);
    if (space) distribute_selected(app, *space);
}

}  // namespace plume
