/*
 * Gathers the selected, unlocked, unpinned items by index, then moves their stored rectangles
 * along one axis. collect_organize_indices filters the board through is_organisable_index, and its
 * result feeds align_items or space_items_evenly. align_items first computes a bounding box from
 * every item, then writes a single coordinate per item. space_items_evenly sorts a copy of the
 * indices, derives one common gap, and walks a cursor along the axis. Both write positions through
 * store_finite.
 */
#include "app/organize/align.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace plume {
namespace {

// A bound that skips NaN: the candidate replaces the bound when the bound is NaN or the
// candidate beats it.
void lower_bound_of(float& bound, float candidate) {
    // The bound is seeded from the first item, so a NaN seed is replaced by the first real
    // candidate, while a NaN candidate compares false and is never taken.
    if (std::isnan(bound) || candidate < bound) bound = candidate;
}
void upper_bound_of(float& bound, float candidate) {
    if (std::isnan(bound) || candidate > bound) bound = candidate;
}

// If a derived position overflows to infinity or turns into NaN, the item keeps its old
// coordinate.
void store_finite(float& coordinate, float value) {
    if (std::isfinite(value)) coordinate = value;
}

// The IEEE 754 total order of 32-bit floats as a signed integer key: -NaN < -inf < ...
// < -0 < +0 < ... < +inf < +NaN.
std::int32_t total_order_key(float value) {
    const std::int32_t bits = std::bit_cast<std::int32_t>(value);
    // Flipping the magnitude bits of negative patterns reverses their order, so more negative
    // floats get smaller keys; -0 (0x80000000) becomes -1, just below +0's key of 0.
    return bits < 0 ? bits ^ std::numeric_limits<std::int32_t>::max() : bits;
}

}  // namespace

bool is_organisable_index(std::span<const Item> items, const std::unordered_set<std::uint64_t>& selection,
                          std::size_t index) {
    // An index past the end counts as not organisable, which keeps the lookup in bounds.
    if (index >= items.size()) return false;
    const Item& item = items[index];
    return selection.contains(item.id) && !item.locked && !item.pinned;
}

std::vector<std::size_t> collect_organize_indices(std::span<const Item> items,
                                                  const std::unordered_set<std::uint64_t>& selection) {
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (is_organisable_index(items, selection, i)) indices.push_back(i);
    }
    return indices;
}

void align_items(std::span<Item> items, std::span<const std::size_t> indices, AlignKind kind) {
    if (indices.empty()) return;
    const Item& first = items[indices.front()];
    float min_x = first.pos.x, min_y = first.pos.y;
    float max_x = first.pos.x + first.size.x, max_y = first.pos.y + first.size.y;
    for (std::size_t index : indices.subspan(1)) {
        const Item& item = items[index];
        lower_bound_of(min_x, item.pos.x);
        lower_bound_of(min_y, item.pos.y);
        upper_bound_of(max_x, item.pos.x + item.size.x);
        upper_bound_of(max_y, item.pos.y + item.size.y);
    }
    for (std::size_t index : indices) {
        Item& item = items[index];
        const float w = item.size.x, h = item.size.y;
        switch (kind) {
            case AlignKind::Left: store_finite(item.pos.x, min_x); break;
            // For a box from 0 to 100 and an item 20 wide, the item's x becomes 50 - 10 = 40.
            case AlignKind::Center: store_finite(item.pos.x, (min_x + max_x) * 0.5f - w * 0.5f); break;
            case AlignKind::Right: store_finite(item.pos.x, max_x - w); break;
            case AlignKind::Top: store_finite(item.pos.y, min_y); break;
            case AlignKind::Middle: store_finite(item.pos.y, (min_y + max_y) * 0.5f - h * 0.5f); break;
            case AlignKind::Bottom: store_finite(item.pos.y, max_y - h); break;
        }
    }
}

void space_items_evenly(std::span<Item> items, std::span<const std::size_t> indices, SpaceDirection direction) {
    const std::size_t n = indices.size();
    if (n < 2) return;
    const bool across = direction == SpaceDirection::Across;
    auto p = [&](std::size_t index) -> float& { return across ? items[index].pos.x : items[index].pos.y; };
    auto s = [&](std::size_t index) { return across ? items[index].size.x : items[index].size.y; };

    // Sorting a copy leaves the caller's indices as they are, and the stable sort keeps board
    // order among equal positions.
    std::vector<std::size_t> order(indices.begin(), indices.end());
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return total_order_key(p(a)) < total_order_key(p(b)); });

    const float start = p(order.front());
    // Seeding with the lowest float lets any finite item end replace it.
    float end = std::numeric_limits<float>::lowest();
    float total = -0.0f;
    for (std::size_t index : order) {
        const float item_end = p(index) + s(index);
        if (item_end > end) end = item_end;  // false for NaN
        total += s(index);
    }
    // Positions 0, 50 and 200, each of size 10, give an end of 210 and a total of 30, so the gap
    // is (210 - 0 - 30) / 2 = 90 and the items land at 0, 100 and 200.
    const float gap = (end - start - total) / float(n - 1);

    float cursor = start;
    for (std::size_t index : order) {
        store_finite(p(index), cursor);
        cursor += s(index) + gap;
    }
}

}  // namespace plume
