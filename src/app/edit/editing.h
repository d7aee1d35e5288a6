#pragma once
// The editing operations the keyboard, the pointer, the radial menu and the panels
// share: raising and deleting the selection, guides and study views, crop mode, fitting
// the view, what a frame carries, and the selection queries behind them.
//
// Commands here that change items take their own undo snapshot and mark the board
// changed (cycle_guide, turn_golden_spiral, cycle_study_view); the building blocks
// (bring_selected_to_front, delete_selected_unlocked, the queries) do neither, and
// their callers do it around them.

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "app/core/board_app.h"
#include "base/geometry.h"
#include "board/records.h"

namespace plume {

// A rectangle in board units from its top-left `min` to its bottom-right `max`.
struct BoardRect {
    Vec2 min;
    Vec2 max;
    bool operator==(const BoardRect&) const = default;
    // The start of a union: empty, so that the first rectangle added replaces it.
    static BoardRect empty_union();
    bool is_empty() const { return !(min.x <= max.x && min.y <= max.y); }
    // Edges included.
    bool contains(Vec2 p) const { return min.x <= p.x && p.x <= max.x && min.y <= p.y && p.y <= max.y; }
};

// (pos, pos + size) of an item.
BoardRect item_board_rect(const Item& item);

// ---- raising and deleting -----------------------------------------------------------

struct ItemPartition {
    std::vector<Item> selected;    // in list order
    std::vector<Item> unselected;  // in list order
};
// Splits the list in one pass into the items whose id is in `selection` and the rest.
ItemPartition partition_items_by_selection(std::vector<Item>&& items, const Selection& selection);

// The selected items go last (on top), each group keeping its relative order. Takes no
// snapshot and marks nothing.
void bring_selected_to_front(BoardApp& app);

// Removes every item whose id is in `ids` and that is not locked; the rest keep their
// order. Takes no snapshot and marks nothing.
void delete_selected_unlocked(std::vector<Item>& items, const Selection& ids);

// ---- guides and study views -----------------------------------------------------------

// The status names of the guides and the study views, in declared order.
const char* guide_status_name(Guide guide);
const char* study_view_status_name(Analysis analysis);

// The first selected image decides: every selected image gets the guide after its own.
// Status: the guide's name, or "Select images first" when no image is selected.
void cycle_guide(BoardApp& app);
// Every selected image gets the golden spiral, turned one step further.
void turn_golden_spiral(BoardApp& app);
// Like cycle_guide over the study views, one step forward or back.
void cycle_study_view(BoardApp& app, bool forward);

// ---- crop mode --------------------------------------------------------------------------

// Ends crop mode ("Crop done") when it is on; otherwise starts it on the one selected
// image when that image is neither locked nor pinned, else says "Select one image to
// crop". No snapshot, nothing marked changed.
void toggle_crop_mode(BoardApp& app);

struct CroppedItemGeometry {
    std::uint64_t id = 0;
    ScreenRect uncropped;  // the screen rectangle the whole, uncropped image covers
    bool operator==(const CroppedItemGeometry&) const = default;
};
// Every item in `ids` (any kind) that has a crop, in list order, with its uncropped
// screen rectangle at this view.
std::vector<CroppedItemGeometry> collect_cropped_item_geometry(std::span<const Item> items, const Selection& ids,
                                                                const View& view, ScreenPoint canvas_top_left);

// ---- the view ---------------------------------------------------------------------------

// Fits the selected items (all items when nothing is selected) into 90 % of the canvas,
// zoom held to 0.02 to 50, and marks the board changed. With nothing to fit the view
// goes back to offset (0, 0) and zoom 1 and nothing is marked. No snapshot.
void zoom_to_fit(BoardApp& app, const ScreenRect& canvas);

// ---- frames -----------------------------------------------------------------------------

// The rectangles of the selected frames, in list order.
std::vector<BoardRect> collect_selected_frame_rects(std::span<const Item> items, const Selection& selection);
// The items that are not selected, locked or pinned and lie wholly (edges included)
// inside one of `frames`. Frames count like any other item.
Selection frame_contents_ids(std::span<const Item> items, const Selection& selection,
                             std::span<const BoardRect> frames);
// The items that move with the selected frames.
Selection collect_frame_carried_ids(const BoardApp& app);

// ---- selection queries (each walks the item list in order) -------------------------------

std::vector<const Item*> collect_selected_item_refs(std::span<const Item> items, const Selection& selection);
std::vector<Item*> collect_selected_item_refs(std::vector<Item>& items, const Selection& selection);
// The Image items whose id is in `ids`.
std::vector<Item*> collect_selected_image_refs(std::span<Item> items, const Selection& ids);
// `start` grown by (pos, pos + size) of each selected item.
BoardRect selected_items_bounds(std::span<const Item> items, const Selection& selection, BoardRect start);
// item_screen_rect of each selected item, by id.
std::unordered_map<std::uint64_t, ScreenRect> selected_screen_quads(std::span<const Item> items,
                                                                    const Selection& selection, const View& view,
                                                                    ScreenPoint canvas_top_left);
// Adds the id of every item to `out`.
void insert_all_item_ids(std::span<const Item> items, Selection& out);
// Keeps only the ids of `selection` that are also in `keep`.
void retain_ids_in_set(Selection& selection, const Selection& keep);
// Keeps only the ids of items in `items`: retain_ids_in_set with the set of all item
// ids, in one walk of the list and without building that set (undo and redo run it
// once per key repeat on boards of any size).
void prune_selection_to_items(Selection& selection, std::span<const Item> items);

// ---- numbers ------------------------------------------------------------------------------

// `value` as a 32-bit float that is always finite: NaN gives 0, values beyond the float
// range give the largest float of their sign. Commands store only such values.
float saturate_to_finite(double value);

}  // namespace plume
