/*
 * Sets up ImGui for a renderer that blends premultiplied colours: setup_imgui applies the input
 * settings, premultiplies the dark style and sets the default font. begin_disabled_look and
 * end_disabled_look must be called in pairs; a stack records whether each begin pushed colours, so
 * its end pops them only then.
 */
#include "platform/imgui_setup.h"

#include <vector>

#include "platform/imgui_input.h"

namespace plume {

void use_premultiplied_dark_style(ImGuiStyle& style) {
    ImGui::StyleColorsDark(&style);
    // Each colour's RGB is scaled by its own alpha, so (1, 0.5, 0, 0.4) becomes (0.4, 0.2, 0,
    // 0.4).
    for (ImVec4& c : style.Colors) {
        c.x *= c.w;
        c.y *= c.w;
        c.z *= c.w;
    }
}

void setup_imgui(ImGuiIO& io, ImGuiStyle& style, const UiFonts& fonts) {
    configure_imgui_io(io);
    use_premultiplied_dark_style(style);
    io.FontDefault = fonts.default_font();
}

namespace {
// Whether each open begin_disabled_look pushed the dimmed colours (UI thread only).
std::vector<bool> g_disabled_looks;
}  // namespace

void begin_disabled_look(bool disabled) {
    ImGui::BeginDisabled(disabled);
    // Recorded even when not disabled, so each end pops the entry of its own begin.
    g_disabled_looks.push_back(disabled);
    if (!disabled) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    for (int i = 0; i < ImGuiCol_COUNT; ++i) {
        const ImVec4 c = style.Colors[i];
        const float k = style.DisabledAlpha;
        ImGui::PushStyleColor(i, ImVec4(c.x * k, c.y * k, c.z * k, c.w));
    }
}

void end_disabled_look() {
    IM_ASSERT(!g_disabled_looks.empty());
    if (g_disabled_looks.back()) ImGui::PopStyleColor(ImGuiCol_COUNT);
    g_disabled_looks.pop_back();
    ImGui::EndDisabled();
}

void clear_transparent_vertex_colors(ImDrawData* data) {
    if (!data) return;
    for (int i = 0; i < data->CmdListsCount; ++i) {
        ImVector<ImDrawVert>& vertices = data->CmdLists[i]->VtxBuffer;
        for (ImDrawVert& v : vertices) {
            if ((v.col & IM_COL32_A_MASK) == 0) v.col = 0;
        }
    }
}

}  // namespace plume
