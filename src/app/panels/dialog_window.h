#pragma once
// The way the program's dialog windows (Boards, Export PNG) show.

#include <imgui.h>

#include "base/geometry.h"

namespace plume {

// Begins the ImGui window `title` centred on `area`, sized to its contents, and neither
// movable, resizable nor collapsible, with no saved settings. True when its contents
// are to be drawn; ImGui::End() follows either way.
inline bool begin_dialog_window(const char* title, const ScreenRect& area) {
    const ScreenPoint center = area.center();
    ImGui::SetNextWindowPos(ImVec2(center.x, center.y), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                        ImGuiWindowFlags_NoSavedSettings;
    return ImGui::Begin(title, nullptr, kFlags);
}

}  // namespace plume
