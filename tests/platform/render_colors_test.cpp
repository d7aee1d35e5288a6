#include <gtest/gtest.h>
#include <imgui.h>

#include "platform/imgui_setup.h"

namespace plume {
namespace {

// Anti-aliased shapes get a fringe of alpha-0 vertices; under premultiplied blending
// any colour left on them would add light along the edge.
TEST(RenderColors, TransparentFringeVerticesCarryNoColour) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(200, 200);
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui::NewFrame();
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    list->AddCircleFilled(ImVec2(100, 100), 40, IM_COL32(200, 120, 40, 255));
    list->AddRect(ImVec2(10, 10), ImVec2(60, 60), IM_COL32(90, 90, 90, 200), 6.0f);
    ImGui::Render();

    ImDrawData* data = ImGui::GetDrawData();
    int fringe = 0;
    for (int i = 0; i < data->CmdListsCount; ++i) {
        for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) fringe += (v.col & IM_COL32_A_MASK) == 0;
    }
    ASSERT_GT(fringe, 0) << "the shapes should be anti-aliased";

    clear_transparent_vertex_colors(data);
    for (int i = 0; i < data->CmdListsCount; ++i) {
        for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) {
            if ((v.col & IM_COL32_A_MASK) == 0) EXPECT_EQ(v.col, 0u);
            else EXPECT_NE(v.col & ~IM_COL32_A_MASK, 0u);  // opaque vertices keep their colour
        }
    }
    ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace plume
