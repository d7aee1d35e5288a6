#include "platform/imgui_setup.h"

#include "platform/imgui_input.h"

namespace plume {

void use_premultiplied_dark_style(ImGuiStyle& style) {
    ImGui::StyleColorsDark(&style);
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
