#pragma once
// The pointer gesture in progress on the canvas and the guides a snapped move shows.

#include <cstdint>
#include <map>
#include <variant>

#include "board/records.h"
#include "base/geometry.h"

namespace plume {

namespace gesture {
struct None {};
struct Pan {};
struct Move {
    std::map<std::uint64_t, Vec2> start_positions;  // item id -> pos at the press
    bool moved = false;
    Vec2 total;  // the drag so far, board units
};
struct Resize {
    std::uint64_t item = 0;
    bool keep_aspect = false;
    float ratio = 1.0f;  // size.x / size.y at the press
};
struct BoxSelect {
    ScreenPoint start;
    bool additive = false;
};
struct Crop {
    ScreenPoint start;
};
}  // namespace gesture

using Gesture = std::variant<gesture::None, gesture::Pan, gesture::Move, gesture::Resize, gesture::BoxSelect,
                             gesture::Crop>;

inline bool gesture_in_progress(const Gesture& g) { return !std::holds_alternative<gesture::None>(g); }

// A line segment in board units, drawn while a snapped move is placed.
struct SnapGuide {
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;
    bool operator==(const SnapGuide&) const = default;
};

}  // namespace plume
