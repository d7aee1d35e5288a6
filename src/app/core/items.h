#pragma once
// Small queries over the board's item list.

#include <span>
#include <vector>

#include "app/core/board_app.h"

namespace plume {

// Full copies of the items whose id is in `ids`, in board (stacking) order.
std::vector<Item> clone_selected_items(std::span<const Item> items, const Selection& ids);

// The ids of every item.
Selection all_item_ids(std::span<const Item> items);

// Frame step: pinned items keep their screen rectangle, so their board position and
// size follow the view (for hit tests, snapping and export). Marks nothing changed.
void rederive_pinned_items(Board& board);

}  // namespace plume
