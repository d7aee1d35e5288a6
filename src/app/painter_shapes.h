#pragma once
// Rounded rectangles for the painter. The toolkit's own rounded shapes go through its
// general arc code, which dominates a frame of thousands of small notes and frames;
// these build the same outline from a fixed table of corner directions.

#include <imgui.h>

namespace plume {

// Corner flags as the toolkit's ImDrawFlags_RoundCorners* (0 means all corners).
void fill_rounded_rect(ImDrawList& draw, ImVec2 min, ImVec2 max, ImU32 color, float radius,
                       ImDrawFlags corners = 0);
// A closed outline of `width` centred on the rectangle's edges.
void stroke_rounded_rect(ImDrawList& draw, ImVec2 min, ImVec2 max, ImU32 color, float radius, float width);

}  // namespace plume
