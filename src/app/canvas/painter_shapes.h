#pragma once
// Rounded rectangles for the painter. The toolkit's own rounded shapes go through its
// general arc code, which dominates a frame of thousands of small notes and frames;
// these build the same outline from a fixed table of corner directions.

#include <imgui.h>

#include "base/geometry.h"

namespace plume {

// A corner of radius at most one point (after the radius is limited to half the
// shorter side) rounds off under a pixel: such shapes are drawn as plain rectangles,
// without the anti-aliased fringe that makes a rounded shape cost many times a
// rectangle. At zoom-to-fit on a large board nearly every note and frame is one.
inline constexpr float kPlainCornerRadius = 1.0f;
bool corner_within_a_pixel(ImVec2 min, ImVec2 max, float radius);

// Plain filled rectangles written into the draw list with one reservation, in the
// order added, exactly as that many AddRectFilled calls would write them (a colour of
// alpha 0 draws nothing). Holds up to kCapacity; a full batch draws itself first.
class PlainRects {
public:
    static constexpr int kCapacity = 8;
    explicit PlainRects(ImDrawList& draw) : draw_(draw) {}
    ~PlainRects() { flush(); }
    PlainRects(const PlainRects&) = delete;
    PlainRects& operator=(const PlainRects&) = delete;

    void fill(ImVec2 min, ImVec2 max, ImU32 color) {
        if ((color & IM_COL32_A_MASK) == 0) return;
        if (count_ == kCapacity) flush();
        rects_[count_++] = {min, max, color};
    }
    // A stroke of `width` centred on the edges of [min, max], as four bands (one
    // rectangle when the bands would meet), so no point is covered twice.
    void stroke(ImVec2 min, ImVec2 max, ImU32 color, float width);
    void flush();

private:
    struct Rect {
        ImVec2 min, max;
        ImU32 color;
    };
    ImDrawList& draw_;
    Rect rects_[kCapacity];
    int count_ = 0;
};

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
