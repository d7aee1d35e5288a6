#pragma once
// Lining up and evenly spacing the selected items, without a window. Only organisable
// items take part: selected, not locked and not pinned. The geometry is each item's
// stored rectangle, `pos` to `pos` + `size`; quarter turns and crops are not consulted.

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_set>
#include <vector>

#include "board/records.h"

namespace plume {

// The edge or centre line to align to.
enum class AlignKind : std::uint8_t { Left = 0, Center = 1, Right = 2, Top = 3, Middle = 4, Bottom = 5 };
// The axis to space along: Down is y, Across is x.
enum class SpaceDirection : std::uint8_t { Down = 0, Across = 1 };

// True when the item at `index` is selected, not locked and not pinned.
bool is_organisable_index(std::span<const Item> items, const std::unordered_set<std::uint64_t>& selection,
                          std::size_t index);

// The indices of the organisable items, in board order.
std::vector<std::size_t> collect_organize_indices(std::span<const Item> items,
                                                  const std::unordered_set<std::uint64_t>& selection);

// Aligns the items at `indices` to the common bounding box of their rectangles (a bound
// skips NaN, so it is NaN only when every item has NaN there). Only the coordinate of
// `kind`'s axis changes; a result that is not finite leaves the item's coordinate as it
// was, so no NaN or infinity is ever stored.
void align_items(std::span<Item> items, std::span<const std::size_t> indices, AlignKind kind);

// Spaces the items at `indices` evenly inside the span they cover along the axis: sorted
// stably by position in the IEEE 754 total order, the first keeps its place and each
// next one starts one gap after the end of the one before; the gap is not limited and is
// negative when the sizes add up to more than the span. As in `align_items`, a position
// that would not be finite is not stored. Fewer than two items change nothing.
void space_items_evenly(std::span<Item> items, std::span<const std::size_t> indices, SpaceDirection direction);

}  // namespace plume
