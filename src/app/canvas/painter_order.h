#pragma once
// The small rules the canvas painter is built from, kept apart from the drawing so
// tests can check them without a window: paint order, the grid spacing, badge icons.

#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "board/records.h"

namespace plume {

// Indices into `items` in paint order: the frames that are not pinned, then the other
// items that are not pinned, then every pinned item (frames included), each group in
// list order. Later items are drawn on top.
std::vector<std::size_t> paint_order_indices(std::span<const Item> items);
// The same into `order`, which keeps its buffer from frame to frame.
void paint_order_indices(std::span<const Item> items, std::vector<std::size_t>& order);

// Copies of the items in paint order (see `paint_order_indices`).
std::vector<Item> collect_items_in_paint_order(std::span<const Item> items);

// The icon texts of the pairs whose flag is set, in the given order.
std::vector<std::string> collect_item_badge_icons(std::span<const std::pair<bool, std::string>> pairs);

// The spacing of the dot grid in screen points: 64 × zoom, quadrupled until it is at
// least 24. None (0) for a zoom that is not a positive finite number, which would
// otherwise never reach 24.
float grid_spacing(float zoom);

}  // namespace plume
