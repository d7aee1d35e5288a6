#pragma once
// Which item a screen point is on, as the pointer commands and the colour picker see it.

#include <cstdint>
#include <optional>

#include "app/core/board_app.h"
#include "base/geometry.h"

namespace plume {

// The id of the item under `point`, or none. Rectangles are closed (edges count).
// Pinned items come first, as they are drawn on top; then every other item except
// frames, topmost first; a frame is only found by its title bar, so anything lying
// inside a frame is found before the frame itself.
std::optional<std::uint64_t> hit_test_item(const BoardApp& app, ScreenPoint canvas_top_left, ScreenPoint point);

}  // namespace plume
