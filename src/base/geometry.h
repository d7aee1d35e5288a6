#pragma once
// Screen geometry shared by the platform layer and the application: points and
// rectangles in screen points (the window's logical pixels), y growing downwards.

#include <algorithm>

namespace plume {

struct ScreenPoint {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const ScreenPoint&) const = default;
    ScreenPoint operator+(ScreenPoint o) const { return {x + o.x, y + o.y}; }
    ScreenPoint operator-(ScreenPoint o) const { return {x - o.x, y - o.y}; }
};

// An axis-aligned rectangle from its top-left corner `min` to its bottom-right corner `max`.
struct ScreenRect {
    ScreenPoint min;
    ScreenPoint max;
    bool operator==(const ScreenRect&) const = default;

    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    ScreenPoint size() const { return {width(), height()}; }
    ScreenPoint center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
    // Edges included.
    bool contains(ScreenPoint p) const { return min.x <= p.x && p.x <= max.x && min.y <= p.y && p.y <= max.y; }
    // Touching edges count as meeting.
    bool intersects(const ScreenRect& o) const {
        return min.x <= o.max.x && o.min.x <= max.x && min.y <= o.max.y && o.min.y <= max.y;
    }
    static ScreenRect from_size(ScreenPoint top_left, ScreenPoint size) {
        return {top_left, top_left + size};
    }
};

}  // namespace plume
