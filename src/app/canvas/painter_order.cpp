/*
 * Computes the painter's order and small numbers without drawing anything. The paint order is
 * written into a caller's buffer by two scans of the item list, and the returning and copying
 * forms are built on that same routine. Badge icons are filtered by their flags, and the dot
 * grid's spacing is scaled from the zoom.
 */
#include "app/canvas/painter_order.h"

#include <cmath>

namespace plume {

std::vector<std::size_t> paint_order_indices(std::span<const Item> items) {
    std::vector<std::size_t> order;
    paint_order_indices(items, order);
    return order;
}

// For example, [frame, note, pinned frame, note] gives frames = 1 and pinned = 1 after the first
// scan. The second scan puts the notes at 1 and 2 and the pinned frame at 3, which yields 0, 1, 3,
// 2.
void paint_order_indices(std::span<const Item> items, std::vector<std::size_t>& order) {
    // Two passes instead of one per group: the first places the unpinned frames and
    // counts the pinned items, so the second can place both other groups at once.
    order.resize(items.size());
    std::size_t frames = 0, pinned = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].pinned) {
            ++pinned;
        } else if (std::holds_alternative<kind::Frame>(items[i].kind)) {
            order[frames++] = i;
        }
    }
    // The unpinned non-frames start right after the frames, and the pinned items fill the last
    // `pinned` slots.
    std::size_t others = frames, last = items.size() - pinned;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].pinned) {
            order[last++] = i;
        } else if (!std::holds_alternative<kind::Frame>(items[i].kind)) {
            order[others++] = i;
        }
    }
}

std::vector<Item> collect_items_in_paint_order(std::span<const Item> items) {
    std::vector<Item> out;
    out.reserve(items.size());
    for (std::size_t i : paint_order_indices(items)) out.push_back(items[i]);
    return out;
}

std::vector<std::string> collect_item_badge_icons(std::span<const std::pair<bool, std::string>> pairs) {
    std::vector<std::string> icons;
    for (const auto& [flag, icon] : pairs) {
        if (flag) icons.push_back(icon);
    }
    return icons;
}

float grid_spacing(float zoom) {
    if (!(zoom > 0.0f) || !std::isfinite(zoom)) return 0.0f;
    float s = 64.0f * zoom;
    while (s < 24.0f) s *= 4.0f;
    return s;
}

}  // namespace plume
