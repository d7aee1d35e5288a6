#pragma once
// Snapping a moved group of items to the edges and centres of the items around it.
// Window-free: everything here works on the item list, the view and board units.

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "app/canvas/gesture.h"
#include "app/core/board_app.h"
#include "app/edit/editing.h"
#include "board/records.h"

namespace plume {

using StartPositions = std::map<std::uint64_t, Vec2>;

// The start positions of a move: the `pos` of every item that is neither locked nor
// pinned and is selected or carried (by a selected frame).
StartPositions movable_start_positions(std::span<const Item> items, const Selection& selected,
                                       const Selection& carried);

// The start positions as sorted arrays: looked up once per item of the whole list in
// every frame of a move, so kept contiguous.
class StartLookup {
public:
    explicit StartLookup(const StartPositions& starts);
    // The start of the item, or null when it is not moving.
    const Vec2* find(std::uint64_t id) const;

private:
    std::vector<std::uint64_t> ids_;  // ascending
    std::vector<Vec2> starts_;
};

// (start, start + size) of every item in `starts`, in list order. Items that no
// longer exist are left out.
std::vector<BoardRect> collect_moving_item_rects(std::span<const Item> items, const StartLookup& starts);
std::vector<BoardRect> collect_moving_item_rects(std::span<const Item> items, const StartPositions& starts);

// The union of the rectangles; all zero for none.
BoardRect union_of(std::span<const BoardRect> rects);

// The canvas in board units: (0 - offset) / zoom to (canvas size - offset) / zoom.
BoardRect visible_board_rect(const View& view, ScreenPoint canvas_size);

// Appends the snap targets to `out`, in list order: the rectangles (pos, pos + size)
// of the items not in `starts`, not pinned, that meet `visible`. Locked items and
// frames are targets like any other.
void collect_snap_target_rects(std::span<const Item> items, const StartLookup& starts, const BoardRect& visible,
                               std::vector<BoardRect>& out);

// The snap targets of a move over the board as the canvas of `canvas_size` shows it.
std::vector<BoardRect> snap_target_rects(const Board& board, const StartLookup& starts, ScreenPoint canvas_size);
std::vector<BoardRect> snap_target_rects(const Board& board, const StartPositions& starts, ScreenPoint canvas_size);

struct SnapResult {
    Vec2 offset;                    // the offset to apply, snapped where a line was close enough
    std::vector<SnapGuide> guides;  // the lines that now coincide
};

// Snaps the group G (at its start position) moved by `offset` to the closest target
// line within `threshold` board units on each axis: the group's left, centre and right
// against each target's left, centre and right, and the same vertically. Among equally
// close candidates the first found wins (targets in order, then the nine pairs in
// order). Without targets the offset is returned unchanged and no guide is made.
SnapResult snap_group(const BoardRect& group, Vec2 offset, std::span<const BoardRect> targets, float threshold);

// The snapping threshold: 7 screen points in board units.
inline float snap_threshold(float zoom) { return 7.0f / zoom; }

}  // namespace plume
