/*
 * Computes where a dragged group of items lands when it snaps to the items around it.
 * movable_start_positions gathers the moving items into a map, and StartLookup turns that map into
 * sorted arrays. The lookup serves twice: once to build the group's rectangles at their start
 * positions, and once to keep those same items out of the targets. The targets are the unpinned
 * items that meet the visible board area. snap_group shifts the offset on each axis by the closest
 * line within the threshold, then makes a guide for every group line that ends up on the chosen
 * target's lines.
 */
#include "app/canvas/snapping.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace plume {
namespace {

// Touching edges count as meeting.
bool meets(const BoardRect& a, const BoardRect& b) {
    // The intervals are closed, so a rectangle that only touches the visible area still counts as
    // a target.
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y;
}

// The three lines of a rectangle on one axis: low edge, centre, high edge.
std::array<float, 3> x_lines(const BoardRect& r) { return {r.min.x, (r.min.x + r.max.x) * 0.5f, r.max.x}; }
std::array<float, 3> y_lines(const BoardRect& r) { return {r.min.y, (r.min.y + r.max.y) * 0.5f, r.max.y}; }

struct AxisSnap {
    float shift = 0.0f;
    std::size_t target = 0;
    bool taken = false;
};

// The group's low, centre and high lines against each target's three lines, targets
// in order: the first candidate of the smallest magnitude within the threshold wins.
AxisSnap snap_axis(float low, float high, std::span<const BoardRect> targets, float threshold,
                   std::array<float, 3> (*lines_of)(const BoardRect&)) {
    // low and high already include the offset, so the shifts measure from where the group is being
    // dragged.
    const float group_lines[3] = {low, (low + high) * 0.5f, high};
    AxisSnap best;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const std::array<float, 3> target_lines = lines_of(targets[i]);
        for (float g : group_lines) {
            for (float t : target_lines) {
                const float s = t - g;
                const float m = std::fabs(s);
                // The test is written negated, so a NaN distance never wins.
                if (!(m <= threshold)) continue;
                // Only a strictly smaller distance replaces the best, so a tie keeps the earlier
                // one: at distances 3 and then -3, the shift of 3 stays.
                if (best.taken && !(m < std::fabs(best.shift))) continue;
                // The shift is signed, target line minus group line, and snap_group adds it to the
                // offset.
                best = {s, i, true};
            }
        }
    }
    return best;
}

// The guides of one snapped axis: each of the group's lines that now lies on one of
// the target's lines, spanning both rectangles across the other axis.
void add_guides(const std::array<float, 3>& group_lines, const std::array<float, 3>& target_lines, float from,
                float to, bool vertical, std::vector<SnapGuide>& out) {
    for (float g : group_lines) {
        // A tolerance of 0.001 absorbs rounding after the shift; a group as wide as its target
        // that is aligned on one edge lies on all three lines and gets three guides.
        const bool on_line = std::any_of(target_lines.begin(), target_lines.end(),
                                         [g](float t) { return std::fabs(g - t) <= 0.001f; });
        if (!on_line) continue;
        // A vertical guide keeps x fixed at g and runs from `from` to `to` in y; a horizontal one
        // keeps y fixed at g.
        out.push_back(vertical ? SnapGuide{g, from, g, to} : SnapGuide{from, g, to, g});
    }
}

}  // namespace

StartPositions movable_start_positions(std::span<const Item> items, const Selection& selected,
                                       const Selection& carried) {
    StartPositions starts;
    for (const Item& item : items) {
        // Locked and pinned items never get a start position; place_moving_items moves selected
        // pinned items by the screen delta instead.
        if (item.locked || item.pinned) continue;
        if (selected.contains(item.id) || carried.contains(item.id)) starts.emplace(item.id, item.pos);
    }
    return starts;
}

StartLookup::StartLookup(const StartPositions& starts) {
    ids_.reserve(starts.size());
    starts_.reserve(starts.size());
    // Iterating the map yields ascending ids, which the binary search in find relies on.
    for (const auto& [id, start] : starts) {  // a map: already ascending
        ids_.push_back(id);
        starts_.push_back(start);
    }
}

const Vec2* StartLookup::find(std::uint64_t id) const {
    // A binary search over the sorted ids; a miss, or a lower_bound that lands on a larger id,
    // means the item is not moving.
    const auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
    if (it == ids_.end() || *it != id) return nullptr;
    return &starts_[std::size_t(it - ids_.begin())];
}

std::vector<BoardRect> collect_moving_item_rects(std::span<const Item> items, const StartLookup& starts) {
    std::vector<BoardRect> rects;
    for (const Item& item : items) {
        if (const Vec2* start = starts.find(item.id)) {
            // The rectangles are built from the start positions, not the current ones, so the
            // group's union stays fixed for the whole move.
            rects.push_back({*start, {start->x + item.size.x, start->y + item.size.y}});
        }
    }
    return rects;
}

std::vector<BoardRect> collect_moving_item_rects(std::span<const Item> items, const StartPositions& starts) {
    return collect_moving_item_rects(items, StartLookup(starts));
}

BoardRect union_of(std::span<const BoardRect> rects) {
    // With no rectangles the result is all zero.
    if (rects.empty()) return {};
    BoardRect u = rects.front();
    for (const BoardRect& r : rects.subspan(1)) {
        u.min.x = std::min(u.min.x, r.min.x);
        u.min.y = std::min(u.min.y, r.min.y);
        u.max.x = std::max(u.max.x, r.max.x);
        u.max.y = std::max(u.max.y, r.max.y);
    }
    return u;
}

BoardRect visible_board_rect(const View& view, ScreenPoint canvas_size) {
    // Takes the canvas corner as the origin and divides by the zoom, the reverse of the view's
    // board-to-screen mapping.
    return {{(0.0f - view.offset.x) / view.zoom, (0.0f - view.offset.y) / view.zoom},
            {(canvas_size.x - view.offset.x) / view.zoom, (canvas_size.y - view.offset.y) / view.zoom}};
}

void collect_snap_target_rects(std::span<const Item> items, const StartLookup& starts, const BoardRect& visible,
                               std::vector<BoardRect>& out) {
    for (const Item& item : items) {
        // Pinned items are never targets, and moving items are left out so that the group cannot
        // snap to itself.
        if (item.pinned) continue;
        const BoardRect r = item_board_rect(item);
        if (!meets(r, visible) || starts.find(item.id)) continue;
        out.push_back(r);
    }
}

std::vector<BoardRect> snap_target_rects(const Board& board, const StartLookup& starts, ScreenPoint canvas_size) {
    std::vector<BoardRect> targets;
    collect_snap_target_rects(board.items, starts, visible_board_rect(board.view, canvas_size), targets);
    return targets;
}

std::vector<BoardRect> snap_target_rects(const Board& board, const StartPositions& starts, ScreenPoint canvas_size) {
    return snap_target_rects(board, StartLookup(starts), canvas_size);
}

SnapResult snap_group(const BoardRect& group, Vec2 offset, std::span<const BoardRect> targets, float threshold) {
    SnapResult result{offset, {}};
    // With no targets there is nothing to compare, so the offset comes back as given with no
    // guides.
    if (targets.empty()) return result;
    const float width = group.max.x - group.min.x;
    const float height = group.max.y - group.min.y;
    const float left = group.min.x + offset.x;
    const float top = group.min.y + offset.y;
    // h snaps the group's left, centre and right against the targets' x lines, and v does the same
    // with the y lines.
    const AxisSnap h = snap_axis(left, left + width, targets, threshold, x_lines);
    const AxisSnap v = snap_axis(top, top + height, targets, threshold, y_lines);
    if (h.taken) result.offset.x += h.shift;
    if (v.taken) result.offset.y += v.shift;
    const Vec2 d = result.offset;
    // The rectangle at the snapped offset; only its lines are checked against the target to make
    // guides.
    const BoardRect moved{{group.min.x + d.x, group.min.y + d.y}, {group.min.x + d.x + width, group.min.y + d.y + height}};

    if (h.taken) {
        const BoardRect& t = targets[h.target];
        // The guide runs from the higher of the two tops to the lower of the two bottoms, so it
        // spans both the group and the target.
        add_guides(x_lines(moved), x_lines(t), std::min(group.min.y + d.y, t.min.y), std::max(group.max.y + d.y, t.max.y),
                   true, result.guides);
    }
    if (v.taken) {
        const BoardRect& t = targets[v.target];
        add_guides(y_lines(moved), y_lines(t), std::min(group.min.x + d.x, t.min.x), std::max(group.max.x + d.x, t.max.x),
                   false, result.guides);
    }
    return result;
}

}  // namespace plume
