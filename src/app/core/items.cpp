/*
 * Small helpers over the board's item list: copying the selected items, collecting every id, and
 * recomputing pinned items' board geometry from their fixed screen rectangle.
 */
#include "app/core/items.h"

namespace plume {

std::vector<Item> clone_selected_items(std::span<const Item> items, const Selection& ids) {
    std::vector<Item> out;
    for (const Item& item : items) {
        if (ids.contains(item.id)) out.push_back(item);
    }
    return out;
}

Selection all_item_ids(std::span<const Item> items) {
    Selection ids;
    for (const Item& item : items) ids.insert(item.id);
    return ids;
}

void rederive_pinned_items(Board& board) {
    const View& view = board.view;
    for (Item& item : board.items) {
        if (!item.pinned) continue;
        const PinnedRect& r = *item.pinned;
        // This inverts screen = board * zoom + offset: screen x 300 with offset 100 and zoom 2
        // gives board x 100.
        item.pos = {(r.x - view.offset.x) / view.zoom, (r.y - view.offset.y) / view.zoom};
        item.size = {r.width / view.zoom, r.height / view.zoom};
    }
}

}  // namespace plume
