#pragma once
// Rounded rectangles for the painter. The toolkit's own rounded shapes go through its
// general arc code, which dominates a frame of thousands of small notes and frames;
// these build the same outline from a fixed table of corner directions.

#include <imgui.h>

#include "base/geometry.h"

namespace plume {

// Corner flags as the toolkit's ImDrawFlags_RoundCorners* (0 means all corners).
void fill_rounded_rect(ImDrawList& draw, ImVec2 min, ImVec2 max, ImU32 color, float radius,
                       ImDrawFlags corners = 0);
// A closed outline of `width` centred on the rectangle's edges.
void stroke_rounded_rect(ImDrawList& draw, ImVec2 min, ImVec2 max, ImU32 color, float radius, float width);

inline ImVec2 im(ScreenPoint p) { return ImVec2(p.x, p.y); }

// A stroke of `width` drawn wholly outside `rect` (the toolkit centres strokes on the path).
inline void stroke_outside(ImDrawList& draw, const ScreenRect& rect, ImU32 color, float width) {
    const float h = width * 0.5f;
    draw.AddRect(ImVec2(rect.min.x - h, rect.min.y - h), ImVec2(rect.max.x + h, rect.max.y + h), color, 0.0f, 0,
                 width);
}

}  // namespace plume
