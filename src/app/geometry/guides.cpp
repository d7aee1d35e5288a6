#include "app/geometry/guides.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace plume {
namespace {

constexpr float kPhi = 1.618034f;
constexpr float kPhiMinor = 0.381966f;  // 1 - 1/phi
constexpr float kPhiMajor = 0.618034f;  // 1/phi
constexpr float kPi = std::numbers::pi_v<float>;

// The two diagonals, then for each the two segments perpendicular to it from the
// other diagonal's ends, each ending where it meets the border.
void push_diagonals(GuidePolylines& out, const ScreenRect& rect) {
    const float w = rect.width();
    const float h = rect.height();
    // A ratio with a zero divisor is left out; with both left out only a zero
    // direction is ever scaled by t, so any finite value does.
    float t = FLT_MAX;
    if (h != 0.0f) t = std::min(t, w / h);
    if (w != 0.0f) t = std::min(t, h / w);

    const ScreenPoint tl = rect.min;
    const ScreenPoint tr{rect.max.x, rect.min.y};
    const ScreenPoint br = rect.max;
    const ScreenPoint bl{rect.min.x, rect.max.y};
    const auto along = [t](ScreenPoint from, float dx, float dy) {
        return GuidePolyline{from, from + ScreenPoint{t * dx, t * dy}};
    };
    out.push_back({tl, br});
    out.push_back({tr, bl});
    out.push_back(along(tr, -h, w));
    out.push_back(along(bl, h, -w));
    out.push_back(along(tl, h, w));
    out.push_back(along(br, -h, -w));
}

// The angle from `c` to `p`.
float angle_to(ScreenPoint c, ScreenPoint p) { return std::atan2(p.y - c.y, p.x - c.x); }

// Ten squares cut off a golden rectangle of 0..phi by 0..1, winding clockwise
// inwards from the bottom-left corner; each step adds its dividing segment and its
// quarter arc, in canonical coordinates.
GuidePolylines canonical_golden_spiral() {
    GuidePolylines out;
    out.reserve(20);
    float a = 0.0f, b = 0.0f, w = kPhi, h = 1.0f;
    for (int i = 0; i < 10; ++i) {
        ScreenPoint from, to, centre, p0, p1;
        switch (i % 4) {
            case 0:  // square at the left, side h
                from = {a + h, b}; to = {a + h, b + h};
                centre = {a + h, b + h}; p0 = {a, b + h}; p1 = {a + h, b};
                break;
            case 1:  // square at the top, side w
                from = {a, b + w}; to = {a + w, b + w};
                centre = {a, b + w}; p0 = {a, b}; p1 = {a + w, b + w};
                break;
            case 2:  // square at the right, side h
                from = {a + w - h, b}; to = {a + w - h, b + h};
                centre = {a + w - h, b}; p0 = {a + w, b}; p1 = {a + w - h, b + h};
                break;
            default:  // square at the bottom, side w
                from = {a, b + h - w}; to = {a + w, b + h - w};
                centre = {a + w, b + h - w}; p0 = {a + w, b + h}; p1 = {a, b + h - w};
                break;
        }
        const float radius = std::min(w, h);
        const float start = angle_to(centre, p0);
        float sweep = angle_to(centre, p1) - start;
        if (sweep > kPi) sweep -= 2.0f * kPi;
        if (sweep < -kPi) sweep += 2.0f * kPi;
        out.push_back({from, to});
        out.push_back(arc_points(centre, radius, start, sweep, 0, 16));
        switch (i % 4) {
            case 0: a += h; w -= h; break;
            case 1: b += w; h -= w; break;
            case 2: w -= h; break;
            default: h -= w; break;
        }
    }
    return out;
}

}  // namespace

void push_guide_lines_at(GuidePolylines& polylines, const ScreenRect& rect, float f) {
    const float x = rect.min.x + f * rect.width();
    const float y = rect.min.y + f * rect.height();
    polylines.push_back({{x, rect.min.y}, {x, rect.max.y}});
    polylines.push_back({{rect.min.x, y}, {rect.max.x, y}});
}

GuidePolyline arc_points(ScreenPoint centre, float radius, float start, float sweep, int first, int last) {
    GuidePolyline points;
    if (last < first) return points;
    points.reserve(std::size_t(last - first) + 1);
    for (int i = first; i <= last; ++i) {
        const float angle = start + float(i) * sweep / 16.0f;
        points.push_back({centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)});
    }
    return points;
}

void map_guide_points_to_rect(GuidePolyline& points, float aspect, std::uint8_t orientation, bool transpose,
                              const ScreenRect& rect) {
    for (ScreenPoint& p : points) {
        float x = p.x / aspect;
        float y = p.y;
        if (orientation & 1u) x = 1.0f - x;
        if (orientation & 2u) y = 1.0f - y;
        if (transpose) std::swap(x, y);
        p = {rect.min.x + x * rect.width(), rect.min.y + y * rect.height()};
    }
}

void map_guide_polylines_to_rect(GuidePolylines& polylines, float aspect, std::uint8_t orientation,
                                 bool transpose, const ScreenRect& rect) {
    for (GuidePolyline& points : polylines) map_guide_points_to_rect(points, aspect, orientation, transpose, rect);
}

GuidePolylines guide_polylines(const Item& item, const ScreenRect& rect) {
    GuidePolylines out;
    switch (item.guide) {
        case Guide::None:
            break;
        case Guide::Thirds:
            push_guide_lines_at(out, rect, 1.0f / 3.0f);
            push_guide_lines_at(out, rect, 2.0f / 3.0f);
            break;
        case Guide::PhiGrid:
            push_guide_lines_at(out, rect, kPhiMinor);
            push_guide_lines_at(out, rect, kPhiMajor);
            break;
        case Guide::GoldenSpiral: {
            out = canonical_golden_spiral();
            // On a portrait rectangle the spiral's long side runs down the screen.
            const bool transpose = rect.height() > rect.width();
            map_guide_polylines_to_rect(out, kPhi, item.guide_orientation, transpose, rect);
            break;
        }
        case Guide::Diagonals:
            push_diagonals(out, rect);
            break;
        case Guide::Center:
            push_guide_lines_at(out, rect, 0.5f);
            break;
    }
    return out;
}

}  // namespace plume
