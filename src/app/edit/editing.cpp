/*
 * Editing commands and the selection queries they rest on, all working on the board's item list,
 * where list order is drawing order and the last item is drawn on top. Commands find the selected
 * items through the collect_* walks, which keep list order, and get back pointers into
 * app.board.items; the commands that change items take an undo snapshot only after they know
 * something will change, then change items through those pointers, mark the board changed and set
 * a status. zoom_to_fit only rewrites the view. The frame queries decide which unselected items
 * move along with a selected frame.
 */
#include "app/edit/editing.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include "app/edit/undo.h"
#include "app/geometry/item_geometry.h"

namespace plume {
namespace {

bool is_image(const Item& item) { return std::holds_alternative<kind::Image>(item.kind); }
bool is_frame(const Item& item) { return std::holds_alternative<kind::Frame>(item.kind); }

// Widens `r` to cover `o` as well. Starting from BoardRect::empty_union, the first call gives
// exactly `o`, because +inf and -inf lose every min and max against finite values.
void grow(BoardRect& r, const BoardRect& o) {
    // std::min and std::max keep their first argument against a NaN second one.
    r.min.x = std::min(r.min.x, o.min.x);
    r.min.y = std::min(r.min.y, o.min.y);
    r.max.x = std::max(r.max.x, o.max.x);
    r.max.y = std::max(r.max.y, o.max.y);
}

// The selected images of the board, or none: then "Select images first".
std::vector<Item*> selected_images_or_say_so(BoardApp& app) {
    std::vector<Item*> images = collect_selected_image_refs(app.board.items, app.selection);
    if (images.empty()) set_status(app, "Select images first");
    return images;
}

// The fit ratio of one axis: 0/0 (an empty canvas on an empty box) fits anything.
double fit_ratio(float canvas_extent, double box_extent) {
    // Example: a canvas 1000 wide on a box 500 wide gives 1.8. A box of 0 gives infinity, so that
    // axis does not limit the zoom; only 0/0 (or inf/inf) is NaN.
    const double ratio = 0.9 * double(canvas_extent) / box_extent;
    return std::isnan(ratio) ? std::numeric_limits<double>::infinity() : ratio;
}

}  // namespace

// min above max on both axes, so is_empty is true until something is grown into it.
BoardRect BoardRect::empty_union() {
    constexpr float inf = std::numeric_limits<float>::infinity();
    return {{inf, inf}, {-inf, -inf}};
}

BoardRect item_board_rect(const Item& item) {
    return {item.pos, {item.pos.x + item.size.x, item.pos.y + item.size.y}};
}

// Example: 1e39 gives the largest float, -1e39 its negative, and 3.5 stays 3.5.
float saturate_to_finite(double value) {
    if (std::isnan(value)) return 0.0f;
    constexpr double kMax = std::numeric_limits<float>::max();
    return float(std::clamp(value, -kMax, kMax));
}

// ---- raising and deleting -----------------------------------------------------------

ItemPartition partition_items_by_selection(std::vector<Item>&& items, const Selection& selection) {
    // Each item is moved into one of the two lists. The moved-from shells left in `items` are
    // cleared, so the caller's vector is empty afterwards.
    ItemPartition parts;
    for (Item& item : items) {
        (selection.contains(item.id) ? parts.selected : parts.unselected).push_back(std::move(item));
    }
    items.clear();
    return parts;
}

// Nothing selected returns early, so the list is not rebuilt for no change.
void bring_selected_to_front(BoardApp& app) {
    if (app.selection.empty()) return;
    ItemPartition parts = partition_items_by_selection(std::move(app.board.items), app.selection);
    std::vector<Item>& items = parts.unselected;
    items.reserve(items.size() + parts.selected.size());
    // Example: A, B, C, D with B and D selected gives A, C, B, D.
    std::move(parts.selected.begin(), parts.selected.end(), std::back_inserter(items));
    app.board.items = std::move(items);
}

void delete_selected_unlocked(std::vector<Item>& items, const Selection& ids) {
    // Locked items stay even when selected, so a delete of a fully locked selection changes
    // nothing.
    std::erase_if(items, [&](const Item& item) { return !item.locked && ids.contains(item.id); });
}

// ---- guides and study views -----------------------------------------------------------

const char* guide_status_name(Guide guide) {
    switch (guide) {
        case Guide::None: return "No guide";
        case Guide::Thirds: return "Rule of thirds";
        case Guide::PhiGrid: return "Phi grid";
        case Guide::GoldenSpiral: return "Golden spiral";
        case Guide::Diagonals: return "Diagonals + reciprocals";
        case Guide::Center: return "Center cross";
    }
    // Reached only by a value outside the declared enumerators.
    return "No guide";
}

const char* study_view_status_name(Analysis analysis) {
    switch (analysis) {
        case Analysis::None: return "Normal view";
        case Analysis::Values3: return "Values: 3 tones";
        case Analysis::Values5: return "Values: 5 tones";
        case Analysis::Saturation: return "Saturation map";
        case Analysis::Detail: return "Noise / detail map";
        case Analysis::Squint: return "Squint (big shapes)";
    }
    return "Normal view";
}

void cycle_guide(BoardApp& app) {
    const std::vector<Item*> images = selected_images_or_say_so(app);
    if (images.empty()) return;
    const Guide next = cycle_in_list<Guide>(kAllGuides, images.front()->guide, true);
    // Taken after the empty check, so pressing the key with no image selected adds no undo step.
    push_undo_snapshot(app);  // copies the list: the pointers into it stay valid
    for (Item* image : images) image->guide = next;
    mark_changed(app);
    set_status(app, guide_status_name(next));
}

void turn_golden_spiral(BoardApp& app) {
    const std::vector<Item*> images = selected_images_or_say_so(app);
    if (images.empty()) return;
    push_undo_snapshot(app);
    for (Item* image : images) {
        image->guide = Guide::GoldenSpiral;
        // Four orientations: 3 wraps to 0. An image that showed another guide switches to the
        // spiral and still turns one step from its stored orientation.
        image->guide_orientation = std::uint8_t((image->guide_orientation + 1) % 4);
    }
    mark_changed(app);
    set_status(app, "Golden spiral turned");
}

void cycle_study_view(BoardApp& app, bool forward) {
    const std::vector<Item*> images = selected_images_or_say_so(app);
    if (images.empty()) return;
    const Analysis next = cycle_in_list<Analysis>(kAllAnalyses, images.front()->analysis, forward);
    push_undo_snapshot(app);
    for (Item* image : images) image->analysis = next;
    mark_changed(app);
    set_status(app, study_view_status_name(next));
}

// ---- crop mode --------------------------------------------------------------------------

void toggle_crop_mode(BoardApp& app) {
    // std::exchange clears crop_item and returns what it held, so a crop that was on ends here
    // whatever is selected.
    if (std::exchange(app.crop_item, std::nullopt)) {
        set_status(app, "Crop done");
        return;
    }
    // Exactly one id: an empty selection and a multiple selection both fall to the message below.
    if (app.selection.size() == 1) {
        const std::uint64_t id = *app.selection.begin();
        const Item* item = find_item(app.board, id);
        // A selected id may no longer name an item, so find_item's null is checked before the
        // kind.
        if (item && is_image(*item) && !item->locked && !item->pinned) {
            app.crop_item = id;
            set_status(app, "Drag over the image to crop \u00b7 Enter/Esc when done \u00b7 Shift+X resets");
            return;
        }
    }
    set_status(app, "Select one image to crop");
}

std::vector<CroppedItemGeometry> collect_cropped_item_geometry(std::span<const Item> items, const Selection& ids,
                                                                const View& view, ScreenPoint canvas_top_left) {
    std::vector<CroppedItemGeometry> out;
    for (const Item& item : items) {
        // Any kind with a crop counts, not only images.
        if (ids.contains(item.id) && item_has_crop(item)) {
            out.push_back({item.id, item_screen_quad(view, canvas_top_left, item)});
        }
    }
    return out;
}

// ---- the view ---------------------------------------------------------------------------

void zoom_to_fit(BoardApp& app, const ScreenRect& canvas) {
    // The box in doubles, so items near the ends of the float range give finite sums.
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Each edge starts at the empty end so the first item sets it; `any` tells a list with nothing
    // to fit apart from real items.
    double min_x = inf, min_y = inf, max_x = -inf, max_y = -inf;
    bool any = false;
    auto add = [&](const Item& item) {
        min_x = std::min(min_x, double(item.pos.x));
        min_y = std::min(min_y, double(item.pos.y));
        max_x = std::max(max_x, double(item.pos.x) + double(item.size.x));
        max_y = std::max(max_y, double(item.pos.y) + double(item.size.y));
        any = true;
    };
    if (app.selection.empty()) {
        for (const Item& item : app.board.items) add(item);
    } else {
        for (const Item* item : collect_selected_item_refs(app.board.items, app.selection)) add(*item);
    }
    View& view = app.board.view;
    if (!any) {
        // A default View, with no mark_changed, since nothing on the board was fitted.
        view = View{};
        return;
    }
    // The tighter axis wins. Example: canvas 1000 x 800 and box 500 x 200 give 1.8 and 3.6, so
    // zoom 1.8.
    const double ratio = std::min(fit_ratio(canvas.width(), max_x - min_x), fit_ratio(canvas.height(), max_y - min_y));
    const float zoom = float(std::clamp(ratio, 0.02, 50.0));
    view.zoom = zoom;
    // Puts the box's centre at the canvas centre: with canvas width 1000, zoom 1.8 and box centre
    // x 250, offset x = 500 - 450 = 50.
    view.offset = {saturate_to_finite(double(canvas.width()) * 0.5 - (min_x + max_x) * 0.5 * double(zoom)),
                   saturate_to_finite(double(canvas.height()) * 0.5 - (min_y + max_y) * 0.5 * double(zoom))};
    mark_changed(app);
}

// ---- frames -----------------------------------------------------------------------------

std::vector<BoardRect> collect_selected_frame_rects(std::span<const Item> items, const Selection& selection) {
    std::vector<BoardRect> rects;
    for (const Item& item : items) {
        if (is_frame(item) && selection.contains(item.id)) rects.push_back(item_board_rect(item));
    }
    return rects;
}

Selection frame_contents_ids(std::span<const Item> items, const Selection& selection,
                             std::span<const BoardRect> frames) {
    Selection carried;
    if (frames.empty()) return carried;
    for (const Item& item : items) {
        // Selected items move on their own; locked and pinned items never go with a frame.
        if (selection.contains(item.id) || item.locked || item.pinned) continue;
        const BoardRect r = item_board_rect(item);
        const bool inside = std::any_of(frames.begin(), frames.end(),
                                        [&](const BoardRect& f) { return f.contains(r.min) && f.contains(r.max); });
        if (inside) carried.insert(item.id);
    }
    return carried;
}

Selection collect_frame_carried_ids(const BoardApp& app) {
    const std::vector<BoardRect> frames = collect_selected_frame_rects(app.board.items, app.selection);
    return frame_contents_ids(app.board.items, app.selection, frames);
}

// ---- selection queries -------------------------------------------------------------------

std::vector<const Item*> collect_selected_item_refs(std::span<const Item> items, const Selection& selection) {
    std::vector<const Item*> out;
    for (const Item& item : items) {
        if (selection.contains(item.id)) out.push_back(&item);
    }
    return out;
}

// The mutable overload takes the vector, not a span. Its pointers stay valid only until the vector
// reallocates or is replaced.
std::vector<Item*> collect_selected_item_refs(std::vector<Item>& items, const Selection& selection) {
    std::vector<Item*> out;
    for (Item& item : items) {
        if (selection.contains(item.id)) out.push_back(&item);
    }
    return out;
}

std::vector<Item*> collect_selected_image_refs(std::span<Item> items, const Selection& ids) {
    std::vector<Item*> out;
    for (Item& item : items) {
        if (is_image(item) && ids.contains(item.id)) out.push_back(&item);
    }
    return out;
}

BoardRect selected_items_bounds(std::span<const Item> items, const Selection& selection, BoardRect start) {
    for (const Item& item : items) {
        if (selection.contains(item.id)) grow(start, item_board_rect(item));
    }
    return start;
}

std::unordered_map<std::uint64_t, ScreenRect> selected_screen_quads(std::span<const Item> items,
                                                                    const Selection& selection, const View& view,
                                                                    ScreenPoint canvas_top_left) {
    std::unordered_map<std::uint64_t, ScreenRect> out;
    for (const Item& item : items) {
        if (selection.contains(item.id)) out.emplace(item.id, item_screen_rect(item, view, canvas_top_left));
    }
    return out;
}

void insert_all_item_ids(std::span<const Item> items, Selection& out) {
    // Reserves for the worst case, where every id is new.
    out.reserve(out.size() + items.size());
    for (const Item& item : items) out.insert(item.id);
}

void retain_ids_in_set(Selection& selection, const Selection& keep) {
    std::erase_if(selection, [&](std::uint64_t id) { return !keep.contains(id); });
}

void prune_selection_to_items(Selection& selection, std::span<const Item> items) {
    if (selection.empty()) return;
    Selection kept;
    kept.reserve(selection.size());
    for (const Item& item : items) {
        if (selection.contains(item.id)) kept.insert(item.id);
    }
    // `kept` is a subset of `selection`, so equal sizes mean the same set and no assignment is
    // needed. Items sharing an id collapse into one entry.
    if (kept.size() != selection.size()) selection = std::move(kept);
}

}  // namespace plume
