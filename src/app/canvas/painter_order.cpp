#include "app/canvas/painter_order.h"

#include <cmath>

namespace plume {

std::vector<std::size_t> paint_order_indices(std::span<const Item> items) {
    std::vector<std::size_t> order;
    order.reserve(items.size());
    auto is_frame = [](const Item& item) { return std::holds_alternative<kind::Frame>(item.kind); };
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (is_frame(items[i]) && !items[i].pinned) order.push_back(i);
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!is_frame(items[i]) && !items[i].pinned) order.push_back(i);
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].pinned) order.push_back(i);
    }
    return order;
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
