#pragma once
// The keyboard commands that change the selected items in place. Each takes its undo
// snapshot before the first change and marks the board changed after it; the toggles
// and the rotation do nothing at all with an empty selection. No command stores a NaN
// or an infinity, even for items of zero or huge size read from a hand-edited board.

#include <cstddef>
#include <span>
#include <vector>

#include "app/core/board_app.h"
#include "base/geometry.h"

namespace plume {

// Grayscale on every selected image when any is off, else off on all of them.
void toggle_grayscale(BoardApp& app);
// The same with the left-right mirroring.
void toggle_mirror(BoardApp& app);
// A quarter turn of every selected image that is neither locked nor pinned, clockwise
// on screen (so the step is negated for a mirrored image), keeping its centre.
void rotate_selected(BoardApp& app, bool clockwise);
// Locks every selected item when any is unlocked ("Locked"), else unlocks them all
// ("Unlocked").
void toggle_lock(BoardApp& app);
// Unpins every selected item when all are pinned ("Unpinned"); otherwise pins each to
// its current screen rectangle ("Pinned to the screen").
void toggle_pin(BoardApp& app, ScreenPoint canvas_top_left);
// The next note colour for every selected note; nothing when no note is selected.
void cycle_note_color(BoardApp& app);
// Every selected cropped item shows its whole image around the former cut-out at the
// same scale ("Crop reset"); nothing when none is cropped.
void reset_crop(BoardApp& app, ScreenPoint canvas_top_left);

// The indices of the items the grid arranges: those whose id is in `candidates` (every
// item when `candidates` is empty) and that are not frames, locked or pinned.
bool is_arrangeable_index(std::span<const Item> items, std::size_t index, const Selection& candidates);
std::vector<std::size_t> collect_arrangeable_indices(std::span<const Item> items, const Selection& candidates);
// Stable sort of `indices` by vertical centre, then by pos.x, both ascending in the
// total order of 32-bit floats.
void sort_by_reading_order(std::span<const Item> items, std::vector<std::size_t>& indices);
// size.y of each indexed item, in the order of `indices`.
std::vector<float> item_heights_by_index(std::span<const Item> items, std::span<const std::size_t> indices);
// Rows in reading order, 16 board units apart, from the arranged items' top-left
// corner; with `same_height` every item is first scaled to the median height.
void arrange_grid(BoardApp& app, bool same_height);

// A new frame titled "Untitled" around the selection (24 units each side, 58 above),
// or 640 x 420 with its top-left at `command_point` when nothing is selected; it
// becomes the selection and its title editor opens.
void frame_around_selection(BoardApp& app, ScreenPoint canvas_top_left, ScreenPoint command_point);

}  // namespace plume
