/*
 * Commands on the selected items: image flag toggles, rotation, lock and pin, note colour, crop
 * reset, grid arrangement and a frame around the selection. Each command takes an undo snapshot
 * before changing items, and each command except the frame marks the board changed afterwards. The
 * frame's change is marked by the commit of its title edit. Float coordinates are combined through
 * add_finite, so an overflowing sum saturates rather than turning infinite. The grid arrangement
 * runs in order: pick arrangeable indices, take the origin, sort into reading order, optionally
 * scale to the median height, then flow rows under a width limit.
 */
#include "app/edit/selection_commands.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "app/edit/editing.h"
#include "app/edit/note_edit.h"
#include "app/edit/notes.h"
#include "app/edit/undo.h"
#include "app/geometry/item_geometry.h"

namespace plume {
namespace {

constexpr float kGridGap = 16.0f;
constexpr float kFrameMargin = 24.0f;
constexpr float kFrameTitleRoom = 58.0f;
constexpr Vec2 kLooseFrameSize{640.0f, 420.0f};
constexpr std::size_t kInsertionSortMax = 20;

bool is_frame(const Item& item) { return std::holds_alternative<kind::Frame>(item.kind); }

// a + b in 32-bit floats as long as that is finite, else the exact sum saturated.
float add_finite(float a, float b) {
    const float sum = a + b;
    // Two values near the float maximum overflow to infinity in float, so the sum is redone in
    // double and saturated.
    return std::isfinite(sum) ? sum : saturate_to_finite(double(a) + double(b));
}

// The IEEE total order of 32-bit floats as a signed integer key: -NaN < -inf < ... <
// -0 < +0 < ... < inf < NaN.
std::int32_t total_order_key(float f) {
    const auto bits = std::bit_cast<std::int32_t>(f);
    // A negative float's bits read as a negative integer that grows with its magnitude. XOR with
    // INT32_MAX flips the low 31 bits, so a larger magnitude maps to a smaller key. -0 maps to -1,
    // just below +0's key of 0.
    return bits < 0 ? bits ^ std::numeric_limits<std::int32_t>::max() : bits;
}
bool total_less(float a, float b) { return total_order_key(a) < total_order_key(b); }

// Grayscale and mirror share their rule: on for all when any is off, else off for all.
template <typename Flag>
void toggle_image_flag(BoardApp& app, Flag flag) {
    if (app.selection.empty()) return;
    push_undo_snapshot(app);
    const std::vector<Item*> images = collect_selected_image_refs(app.board.items, app.selection);
    if (images.empty()) return;
    // Given one grayscale image and one plain one, any_off is true, so both turn grayscale.
    // Pressing again turns both off.
    const bool any_off = std::any_of(images.begin(), images.end(), [&](const Item* item) { return !(item->*flag); });
    for (Item* image : images) image->*flag = any_off;
    mark_changed(app);
}

}  // namespace

void toggle_grayscale(BoardApp& app) { toggle_image_flag(app, &Item::grayscale); }

void toggle_mirror(BoardApp& app) { toggle_image_flag(app, &Item::flip_x); }

void rotate_selected(BoardApp& app, bool clockwise) {
    if (app.selection.empty()) return;
    push_undo_snapshot(app);
    for (Item* item : collect_selected_image_refs(app.board.items, app.selection)) {
        if (item->locked || item->pinned) continue;
        int step = clockwise ? 1 : -1;
        if (item->flip_x) step = -step;  // so the picture turns the same way on screen
        // The rotation stays in 0..3: adding 4 before the second modulo turns -1 into 3 for a
        // counter-clockwise turn from 0.
        item->rotation = std::uint8_t(((item->rotation + step) % 4 + 4) % 4);
        const float w = item->size.x;
        const float h = item->size.y;
        // The box turns about its centre, with width and height swapped and the corner moved by (w
        // - h)/2 each way. Position (0, 0) and size 200×100 give dx 50, new position (50, -50) and
        // size 100×200, so the centre stays at (100, 50).
        float dx = (w - h) / 2.0f;
        if (!std::isfinite(dx)) dx = saturate_to_finite((double(w) - double(h)) / 2.0);
        item->pos = {add_finite(item->pos.x, dx), add_finite(item->pos.y, -dx)};
        item->size = {h, w};
    }
    mark_changed(app);
}

void toggle_lock(BoardApp& app) {
    if (app.selection.empty()) return;
    push_undo_snapshot(app);
    const std::vector<Item*> items = collect_selected_item_refs(app.board.items, app.selection);
    // All items are locked when any of them is unlocked; they are unlocked only when every one was
    // locked.
    const bool lock = std::any_of(items.begin(), items.end(), [](const Item* item) { return !item->locked; });
    for (Item* item : items) item->locked = lock;
    set_status(app, lock ? "Locked" : "Unlocked");
    mark_changed(app);
}

void toggle_pin(BoardApp& app, ScreenPoint canvas_top_left) {
    if (app.selection.empty()) return;
    push_undo_snapshot(app);
    const std::vector<Item*> items = collect_selected_item_refs(app.board.items, app.selection);
    if (std::all_of(items.begin(), items.end(), [](const Item* item) { return item->pinned.has_value(); })) {
        // Each keeps the board place last derived from its pinned rectangle.
        for (Item* item : items) item->pinned.reset();
        set_status(app, "Unpinned");
    } else {
        // The pinned rectangle is the item's current screen quad, stored relative to the canvas
        // corner as position and size, so it stays where it is on screen.
        const auto quads = selected_screen_quads(app.board.items, app.selection, app.board.view, canvas_top_left);
        for (Item* item : items) {
            const ScreenRect& r = quads.at(item->id);
            item->pinned = PinnedRect{add_finite(r.min.x, -canvas_top_left.x), add_finite(r.min.y, -canvas_top_left.y),
                                      add_finite(r.max.x, -r.min.x), add_finite(r.max.y, -r.min.y)};
        }
        set_status(app, "Pinned to the screen");
    }
    mark_changed(app);
}

void cycle_note_color(BoardApp& app) {
    std::vector<kind::Note*> notes;
    for (Item* item : collect_selected_item_refs(app.board.items, app.selection)) {
        if (auto* note = std::get_if<kind::Note>(&item->kind)) notes.push_back(note);
    }
    if (notes.empty()) return;
    push_undo_snapshot(app);
    // Colours step 0 through 4, and 4 wraps to 0.
    for (kind::Note* note : notes) note->color = std::uint8_t((note->color + 1) % 5);
    mark_changed(app);
}

void reset_crop(BoardApp& app, ScreenPoint canvas_top_left) {
    const View& view = app.board.view;
    const std::vector<CroppedItemGeometry> cropped =
        collect_cropped_item_geometry(app.board.items, app.selection, view, canvas_top_left);
    if (cropped.empty()) return;
    push_undo_snapshot(app);
    // Keyed by id, so the pass over all board items finds each cropped one.
    std::unordered_map<std::uint64_t, ScreenRect> uncropped;
    for (const CroppedItemGeometry& c : cropped) uncropped.emplace(c.id, c.uncropped);
    for (Item& item : app.board.items) {
        const auto found = uncropped.find(item.id);
        if (found == uncropped.end()) continue;
        const ScreenRect& r = found->second;
        // The uncropped screen rectangle is mapped back to board units through the current view.
        Vec2 pos{(r.min.x - canvas_top_left.x - view.offset.x) / view.zoom,
                 (r.min.y - canvas_top_left.y - view.offset.y) / view.zoom};
        Vec2 size{r.width() / view.zoom, r.height() / view.zoom};
        if (!item.pinned && !(std::isfinite(pos.x) && std::isfinite(pos.y) && std::isfinite(size.x) &&
                              std::isfinite(size.y))) {
            // A view that cannot be undone (zoom 0, overflow): the same rectangle in
            // board units, which is the uncropped quad at the plain view.
            const ScreenRect b = item_screen_quad(View{}, ScreenPoint{}, item);
            pos = {b.min.x, b.min.y};
            size = {b.width(), b.height()};
        }
        // A pinned item whose result is not finite keeps its position and size, but its crop is
        // still cleared.
        if (std::isfinite(pos.x) && std::isfinite(pos.y) && std::isfinite(size.x) && std::isfinite(size.y)) {
            item.pos = pos;
            item.size = size;
        }
        item.crop = CropRect{};
    }
    set_status(app, "Crop reset");
    mark_changed(app);
}

// ---- grid arrangement -------------------------------------------------------------------

bool is_arrangeable_index(std::span<const Item> items, std::size_t index, const Selection& candidates) {
    const Item& item = items[index];
    // An empty candidate set means every item is a candidate. Frames, locked items and pinned
    // items are never arranged.
    if (!candidates.empty() && !candidates.contains(item.id)) return false;
    return !is_frame(item) && !item.locked && !item.pinned;
}

std::vector<std::size_t> collect_arrangeable_indices(std::span<const Item> items, const Selection& candidates) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (is_arrangeable_index(items, i, candidates)) out.push_back(i);
    }
    return out;
}

void sort_by_reading_order(std::span<const Item> items, std::vector<std::size_t>& indices) {
    if (indices.size() < 2) return;
    auto before = [&](std::size_t a, std::size_t b) {
        const Item& ia = items[a];
        const Item& ib = items[b];
        // The key is the vertical centre, then the left edge, both compared in total order, so NaN
        // values keep a consistent place.
        const float ca = ia.pos.y + ia.size.y * 0.5f;
        const float cb = ib.pos.y + ib.size.y * 0.5f;
        if (total_order_key(ca) != total_order_key(cb)) return total_less(ca, cb);
        return total_less(ia.pos.x, ib.pos.x);
    };
    // Up to 20 indices use an insertion sort, and more use std::stable_sort. Both leave items with
    // equal keys in board order.
    if (indices.size() <= kInsertionSortMax) {
        for (std::size_t i = 1; i < indices.size(); ++i) {
            const std::size_t moving = indices[i];
            std::size_t j = i;
            for (; j > 0 && before(moving, indices[j - 1]); --j) indices[j] = indices[j - 1];
            indices[j] = moving;
        }
    } else {
        std::stable_sort(indices.begin(), indices.end(), before);
    }
}

std::vector<float> item_heights_by_index(std::span<const Item> items, std::span<const std::size_t> indices) {
    std::vector<float> heights;
    heights.reserve(indices.size());
    for (std::size_t i : indices) heights.push_back(items[i].size.y);
    return heights;
}

void arrange_grid(BoardApp& app, bool same_height) {
    std::vector<Item>& items = app.board.items;
    std::vector<std::size_t> order = collect_arrangeable_indices(items, app.selection);
    if (order.empty()) return;
    push_undo_snapshot(app);

    // The origin: the smallest x and the smallest y, each on its own, NaN passed over.
    constexpr float inf = std::numeric_limits<float>::infinity();
    Vec2 origin{inf, inf};
    for (std::size_t i : order) {
        if (items[i].pos.x < origin.x) origin.x = items[i].pos.x;
        if (items[i].pos.y < origin.y) origin.y = items[i].pos.y;
    }
    // The origin falls back to 0 on each axis where no finite coordinate was found.
    if (!std::isfinite(origin.x)) origin.x = 0.0f;
    if (!std::isfinite(origin.y)) origin.y = 0.0f;

    sort_by_reading_order(items, order);

    if (same_height) {
        std::vector<float> heights = item_heights_by_index(items, order);
        std::sort(heights.begin(), heights.end(), total_less);
        // The median is taken in total order, the upper middle for an even count. Heights {100,
        // 200, 300, 400} give 300.
        const float m = heights[heights.size() / 2];
        // Scaling to no height would make the items vanish; an item without height has
        // no aspect to keep. Both are left as they are.
        if (m > 0.0f && std::isfinite(m)) {
            for (std::size_t i : order) {
                Vec2& size = items[i].size;
                if (!(size.y > 0.0f)) continue;
                // Each item keeps its aspect: 400×200 scaled to m = 100 becomes 200×100.
                const float width = m / size.y * size.x;
                if (std::isfinite(width)) size = {width, m};
            }
        }
    }

    double area = 0.0;
    float widest = -inf;
    for (std::size_t i : order) {
        const Vec2 size = items[i].size;
        area += (double(size.x) + kGridGap) * (double(size.y) + kGridGap);
        widest = std::max(widest, size.x);
    }
    // The row limit is the width of a 1.6-to-1 rectangle holding the items' total area with gaps,
    // but never less than the widest item. Four 100×100 items give an area of 4 × 116² = 53824 and
    // a limit of about 293.5, so two items go on each row.
    const double limit = std::max(double(widest), std::sqrt(1.6 * std::max(area, 0.0)));

    float x = 0.0f;
    float y = 0.0f;
    float row = 0.0f;
    for (std::size_t i : order) {
        Item& item = items[i];
        const float w = item.size.x;
        const float h = item.size.y;
        // x > 0 keeps at least one item on every row, even an item wider than the limit.
        if (x > 0.0f && double(x) + double(w) > limit) {
            y = add_finite(add_finite(y, row), kGridGap);
            row = 0.0f;
            x = 0.0f;
        }
        item.pos = {add_finite(origin.x, x), add_finite(origin.y, y)};
        x = add_finite(add_finite(x, w), kGridGap);
        // The row's height is its tallest item, and the gap is added to it when the next row
        // starts.
        row = std::max(row, h);
    }
    mark_changed(app);
}

// ---- the frame around the selection ----------------------------------------------------------

void frame_around_selection(BoardApp& app, ScreenPoint canvas_top_left, ScreenPoint command_point) {
    // The running edit ends first: a new note left empty disappears with its own undo
    // step, so neither the frame's bounds nor its undo step can include it.
    commit_note_edit(app);

    // With nothing selected, the empty union comes back and the frame goes at the command point
    // instead.
    const BoardRect bounds = selected_items_bounds(app.board.items, app.selection, BoardRect::empty_union());
    Vec2 pos;
    Vec2 size;
    if (!bounds.is_empty()) {
        // The frame reaches 24 past the bounds on three sides and 58 above them for its title.
        // Bounds (0, 0)-(100, 50) give position (-24, -58) and size 148×132.
        const Vec2 min{add_finite(bounds.min.x, -kFrameMargin), add_finite(bounds.min.y, -kFrameTitleRoom)};
        const Vec2 max{add_finite(bounds.max.x, kFrameMargin), add_finite(bounds.max.y, kFrameMargin)};
        pos = min;
        size = {add_finite(max.x, -min.x), add_finite(max.y, -min.y)};
    } else {
        const View& view = app.board.view;
        // With nothing selected, a 640×420 frame has its top-left corner under the command point.
        pos = {(command_point.x - canvas_top_left.x - view.offset.x) / view.zoom,
               (command_point.y - canvas_top_left.y - view.offset.y) / view.zoom};
        if (!std::isfinite(pos.x) || !std::isfinite(pos.y)) {  // a view with no zoom
            pos = {saturate_to_finite((double(command_point.x) - canvas_top_left.x - view.offset.x) / view.zoom),
                   saturate_to_finite((double(command_point.y) - canvas_top_left.y - view.offset.y) / view.zoom)};
        }
        size = kLooseFrameSize;
    }

    // The snapshot is taken just before the frame is added, so undoing it removes the frame.
    push_undo_snapshot(app);
    Item frame;
    frame.id = app.board.next_id++;
    frame.pos = pos;
    frame.size = size;
    frame.kind = kind::Frame{"Untitled"};
    app.board.items.push_back(std::move(frame));
    const std::uint64_t id = app.board.items.back().id;
    app.selection = Selection{id};

    // The title editor opens as on a new item; its commit marks the board changed.
    // The edit that ran before has ended above, so no other commit runs here.
    start_new_item_text_edit(app, id);
}

}  // namespace plume
