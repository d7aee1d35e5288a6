/*
 * Builds rounded-rectangle outlines in the toolkit's path from precomputed quarter-turn tables,
 * with the number of segments per corner chosen from the radius. Shapes whose clamped radius
 * rounds off under a pixel skip the path and become plain rectangles. Fills go through
 * AddRectFilled, and strokes go through PlainRects, which batches up to eight rectangles and
 * writes them with a single reservation when it flushes or is destroyed.
 */
#include "app/canvas/painter_shapes.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace plume {
namespace {

// cos and sin of i/kSteps of a quarter turn, i = 0..kSteps.
constexpr int kMaxSteps = 6;
struct QuarterTable {
    std::array<float, kMaxSteps + 1> cos{};
    std::array<float, kMaxSteps + 1> sin{};
};
// Every table for 1 to kMaxSteps segments is built once, on the first call; entry 0 stays zero and
// is never used, so `steps` must lie within 1..kMaxSteps.
const QuarterTable& quarter_table(int steps) {
    static const auto tables = [] {
        std::array<QuarterTable, kMaxSteps + 1> t{};
        for (int n = 1; n <= kMaxSteps; ++n) {
            for (int i = 0; i <= n; ++i) {
                // The angle runs from 0 to a quarter turn: i = 0 gives cos 1 and sin 0, and i = n
                // gives about cos 0 and sin 1.
                const double a = 1.5707963267948966 * i / n;
                t[std::size_t(n)].cos[std::size_t(i)] = float(std::cos(a));
                t[std::size_t(n)].sin[std::size_t(i)] = float(std::sin(a));
            }
        }
        return t;
    }();
    return tables[std::size_t(steps)];
}

// Enough segments per quarter that the chord stays within about a quarter point.
int steps_for(float radius) {
    // For example, a radius of 5 takes 3 segments per corner.
    if (radius <= 1.5f) return 1;
    if (radius <= 3.0f) return 2;
    if (radius <= 6.0f) return 3;
    if (radius <= 9.0f) return 4;
    return kMaxSteps;
}

// Appends the outline to the draw list's path, clockwise from the top-left corner.
void path_rounded_rect(ImDrawList& draw, ImVec2 a, ImVec2 b, float radius, ImDrawFlags corners) {
    // With no corner flag set, every corner is rounded, as in the toolkit.
    if ((corners & ImDrawFlags_RoundCornersMask_) == 0) corners |= ImDrawFlags_RoundCornersAll;
    // The radius is limited to half the shorter side; for example, a 20 × 8 rectangle with radius
    // 6 is drawn with radius 4.
    radius = std::min(radius, std::min(std::fabs(b.x - a.x), std::fabs(b.y - a.y)) * 0.5f);
    const bool round[4] = {(corners & ImDrawFlags_RoundCornersTopLeft) != 0,
                           (corners & ImDrawFlags_RoundCornersTopRight) != 0,
                           (corners & ImDrawFlags_RoundCornersBottomRight) != 0,
                           (corners & ImDrawFlags_RoundCornersBottomLeft) != 0};
    // A radius under half a point, or NaN, makes a plain rectangle path.
    if (!(radius >= 0.5f)) {
        draw.PathRect(a, b);
        return;
    }
    const int n = steps_for(radius);
    const QuarterTable& q = quarter_table(n);
    // Corner centres and the direction each arc starts from (towards -x, -y, +x, +y).
    const ImVec2 centre[4] = {{a.x + radius, a.y + radius}, {b.x - radius, a.y + radius},
                              {b.x - radius, b.y - radius}, {a.x + radius, b.y - radius}};
    // Corners that are not rounded add just their square corner point.
    const ImVec2 square[4] = {a, {b.x, a.y}, b, {a.x, b.y}};
    for (int c = 0; c < 4; ++c) {
        if (!round[c]) {
            draw.PathLineTo(square[c]);
            continue;
        }
        // Each rounded corner adds n+1 points. Straight edges join one corner's last point to the
        // next corner's first.
        for (int i = 0; i <= n; ++i) {
            const float co = q.cos[std::size_t(i)], si = q.sin[std::size_t(i)];
            // Arcs run clockwise on screen: from the west to the north at the top-left, etc.
            ImVec2 d;
            switch (c) {
                // At the top-left, i = 0 gives the west point (-1, 0) and i = n the north point
                // (0, -1).
                case 0: d = ImVec2(-co, -si); break;
                case 1: d = ImVec2(si, -co); break;
                case 2: d = ImVec2(co, si); break;
                default: d = ImVec2(-si, co); break;
            }
            draw.PathLineTo(ImVec2(centre[c].x + d.x * radius, centre[c].y + d.y * radius));
        }
    }
}

}  // namespace

// For example, with (0,0) to (10,10) and width 2, the outer box is -1..11 and the inner box 1..9.
// The top and bottom bands span the full width, and the side bands fill only y = 1..9.
void PlainRects::stroke(ImVec2 a, ImVec2 b, ImU32 color, float width) {
    const float h = width * 0.5f;
    const ImVec2 outer_min(a.x - h, a.y - h), outer_max(b.x + h, b.y + h);
    const ImVec2 inner_min(a.x + h, a.y + h), inner_max(b.x - h, b.y - h);
    // If the stroke is at least as wide as the rectangle, the inner box is empty and one solid
    // rectangle covers it all.
    if (!(inner_min.x < inner_max.x && inner_min.y < inner_max.y)) {
        fill(outer_min, outer_max, color);
        return;
    }
    fill(outer_min, ImVec2(outer_max.x, inner_min.y), color);
    fill(ImVec2(outer_min.x, inner_min.y), ImVec2(inner_min.x, inner_max.y), color);
    fill(ImVec2(inner_max.x, inner_min.y), ImVec2(outer_max.x, inner_max.y), color);
    fill(ImVec2(outer_min.x, inner_max.y), outer_max, color);
}

void PlainRects::flush() {
    if (count_ == 0) return;
    // The reservation covers 6 indices and 4 vertices per rectangle, filled in the order the
    // rectangles were added. Resetting count_ stops the destructor from writing them a second
    // time.
    draw_.PrimReserve(6 * count_, 4 * count_);
    for (int i = 0; i < count_; ++i) draw_.PrimRect(rects_[i].min, rects_[i].max, rects_[i].color);
    count_ = 0;
}

bool corner_within_a_pixel(ImVec2 min, ImVec2 max, float radius) {
    // The radius is limited here the same way path_rounded_rect limits it, so both agree on when a
    // corner counts as plain.
    radius = std::min(radius, std::min(std::fabs(max.x - min.x), std::fabs(max.y - min.y)) * 0.5f);
    return !(radius > kPlainCornerRadius);
}

void fill_rounded_rect(ImDrawList& draw, ImVec2 min, ImVec2 max, ImU32 color, float radius, ImDrawFlags corners) {
    if ((color & IM_COL32_A_MASK) == 0) return;
    if (corner_within_a_pixel(min, max, radius)) {
        draw.AddRectFilled(min, max, color);
        return;
    }
    path_rounded_rect(draw, min, max, radius, corners);
    draw.PathFillConvex(color);
}

void stroke_rounded_rect(ImDrawList& draw, ImVec2 min, ImVec2 max, ImU32 color, float radius, float width) {
    if ((color & IM_COL32_A_MASK) == 0) return;
    if (corner_within_a_pixel(min, max, radius)) {
        // The temporary batch flushes at the end of this statement.
        PlainRects(draw).stroke(min, max, color, width);
        return;
    }
    // Passing 0 as the corner flags rounds all four corners.
    path_rounded_rect(draw, min, max, radius, 0);
    draw.PathStroke(color, ImDrawFlags_Closed, width);
}

}  // namespace plume
