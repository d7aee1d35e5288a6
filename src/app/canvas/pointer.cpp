// The pointer step of the canvas input pass:
//   [SECTION] WHERE A POINT BELONGS   the canvas or a window or the editor over it
//   [SECTION] ZOOM                    wheel and pinch around the pointer
//   [SECTION] PRESS                   the first press of the frame starts a gesture
//   [SECTION] GESTURE STEP            pan, move with snapping, resize
//   [SECTION] RELEASE                 what the end of a gesture finishes
//   [SECTION] DOUBLE-CLICK            opens the text editor on a note or frame
#include "app/canvas/pointer.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/canvas/hit_test.h"
#include "app/canvas/snapping.h"
#include "app/edit/editing.h"
#include "app/edit/notes.h"
#include "app/edit/undo.h"
#include "app/geometry/item_geometry.h"
#include "app/panels/radial_menu.h"

namespace plume {
namespace {

// zoomed_view returns none for any factor within this of 1, so a frame whose scroll and pinch give
// a factor of 1 leaves the view alone and marks nothing changed.
constexpr float kZoomDeadBand = 1.1920929e-7f;  // 2^-23
// The handle is a 12 x 12 square in screen points, whatever the zoom, so it stays as easy to grab
// when zoomed far out.
constexpr float kHandleReach = 6.0f;            // the resize handle: +-6 points around the corner
// finish_crop uses it twice: a box below it on both sides is a click that leaves crop mode, and a
// box clipped to the image that ends below it on either side crops nothing.
constexpr float kCropClick = 4.0f;              // a crop box under 4 x 4 points is a click

// Results divided by the zoom or by a crop span can be infinite or NaN; these checks stop such
// values before they are written into the board.
bool finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
bool finite(ScreenPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// [SECTION] WHERE A POINT BELONGS

// The topmost window of the last frame under `p`, as the toolkit finds the hovered
// window; null over no window.
const ImGuiWindow* window_under(ScreenPoint p) {
    // Windows not active last frame, hidden ones and ones that ignore the mouse are skipped; the
    // clipped outer rectangle is tested, so title bars and borders count.
    const ImGuiContext& g = *GImGui;
    for (int i = g.Windows.Size - 1; i >= 0; --i) {
        const ImGuiWindow* window = g.Windows[i];
        if (!window->WasActive || window->Hidden || (window->Flags & ImGuiWindowFlags_NoMouseInputs)) continue;
        if (window->OuterRectClipped.Contains(ImVec2(p.x, p.y))) return window;
    }
    return nullptr;
}

// editor_rect is empty while no editor is open, and then no point is in the editor.
bool in_editor(const BoardApp& app, ScreenPoint p) {
    return app.text_edit.editor_rect && app.text_edit.editor_rect->contains(p);
}

// Orders the corners so a drag in any direction gives min <= max: a start of (50, 40) and a
// release at (10, 90) give (10, 40) to (50, 90).
ScreenRect box_between(ScreenPoint a, ScreenPoint b) {
    return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
}

// start_gesture reads this so that a primary press with Space held pans instead of selecting.
bool space_held() {
    const ImGuiIO& io = ImGui::GetIO();
    return io.KeysDown[std::size_t(Key::Space)];
}

// The position the frame reports for its clicks and releases: that of the frame's last
// pointer-button event, else the hover position.
std::optional<ScreenPoint> release_position(const FrameInput& input) {
    // Newest first, so the last press or release of the frame gives the position.
    for (auto it = input.events.rbegin(); it != input.events.rend(); ++it) {
        if (const auto* button = std::get_if<PointerButtonEvent>(&*it)) return button->pos;
    }
    return input.pointer;
}

// Subtracts the canvas corner and the view offset, then divides by the zoom: with the canvas at
// (100, 50), offset (20, 10) and zoom 2, the screen point (220, 160) becomes board (50, 50).
Vec2 board_point(const View& view, const ScreenRect& canvas, ScreenPoint s) {
    return {(s.x - canvas.min.x - view.offset.x) / view.zoom, (s.y - canvas.min.y - view.offset.y) / view.zoom};
}

// [SECTION] PRESS

const PointerButtonEvent* first_canvas_press(const BoardApp& app, const FrameInput& input, const ScreenRect& canvas) {
    // Only presses in event order count, so a second press in the same frame never starts a
    // gesture of its own; presses on covering windows or in the editor are passed over.
    for (const InputEvent& event : input.events) {
        const auto* button = std::get_if<PointerButtonEvent>(&event);
        if (!button || !button->pressed) continue;
        if (point_counts_for_canvas(canvas, button->pos) && !in_editor(app, button->pos)) return button;
    }
    return nullptr;
}

// The selected, unlocked item whose resize handle holds `p`, topmost first.
const Item* resize_handle_item(const BoardApp& app, const ScreenRect& canvas, ScreenPoint p) {
    // With nothing selected no item has a handle; a locked item has none even when selected.
    if (app.selection.empty()) return nullptr;
    const auto& items = app.board.items;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (it->locked || !app.selection.contains(it->id)) continue;
        // The handle sits on the bottom-right of the item as drawn on screen, so the handle reach
        // is in screen points.
        const ScreenPoint corner = item_screen_rect(*it, app.board.view, canvas.min).max;
        const ScreenRect handle{{corner.x - kHandleReach, corner.y - kHandleReach},
                                {corner.x + kHandleReach, corner.y + kHandleReach}};
        if (handle.contains(p)) return &*it;
    }
    return nullptr;
}

// Starts the gesture of the press; true when one started.
bool start_gesture(BoardApp& app, FrameContext& frame, const ScreenRect& canvas, const PointerButtonEvent& press) {
    // The checks run in priority order. A press taken by the open radial menu starts nothing, and
    // a press during a running gesture leaves that gesture in place; both return false, so the
    // frame's pointer delta still reaches the gesture step.
    if (app.radial_menu.open && radial_menu_press(app, frame, canvas, press)) return false;
    if (gesture_in_progress(app.gesture)) return false;
    // Any non-primary button, or the primary one with Space held, pans. A pan changes only the
    // view, so no undo snapshot is taken.
    if (press.button != PointerButton::Primary || space_held()) {
        app.gesture = gesture::Pan{};
        return true;
    }
    // While an image is being cropped, every primary press draws a crop box, and finish_crop
    // decides at release what it does.
    if (app.crop_item) {
        app.gesture = gesture::Crop{press.pos};
        return true;
    }
    if (const Item* item = resize_handle_item(app, canvas, press.pos)) {
        // The ratio is fixed at the press; if the height is zero the ratio is not finite, and
        // resized_size then resizes as a square.
        const bool keep_aspect =
            std::holds_alternative<kind::Image>(item->kind) || std::holds_alternative<kind::Palette>(item->kind);
        const gesture::Resize resize{item->id, keep_aspect, item->size.x / item->size.y};
        // The snapshot comes before any size changes, so one undo restores the size the item had
        // at the press.
        push_undo_snapshot(app);
        app.gesture = resize;
        return true;
    }
    // Without a toggle, pressing an already selected item keeps the whole selection so the group
    // can be dragged, while pressing an unselected item replaces the selection; finish_click
    // narrows it on a plain click.
    const bool toggle = press.modifiers.shift || press.modifiers.command();
    if (const std::optional<std::uint64_t> hit = hit_test_item(app, canvas.min, press.pos)) {
        if (!toggle) {
            if (!app.selection.contains(*hit)) app.selection = {*hit};
        } else if (!app.selection.erase(*hit)) {
            app.selection.insert(*hit);
        }
        // A snapshot is taken for every press on an item, even one that ends up as a click;
        // finish_click drops it when the item never moved. It comes before the reorder, so undo
        // also restores the stacking order.
        push_undo_snapshot(app);
        bring_selected_to_front(app);
        // The items that selected frames carry move along with them; only selected or carried
        // items that are neither locked nor pinned get a start position.
        const Selection carried = collect_frame_carried_ids(app);
        // moved starts false and the total drag at zero; release_step uses moved to tell a click
        // from a drag.
        app.gesture = gesture::Move{movable_start_positions(app.board.items, app.selection, carried), false, {}};
        return true;
    }
    // A plain press on empty space clears the selection at once, while a toggled box adds to the
    // one already there.
    if (!toggle) app.selection.clear();
    app.gesture = gesture::BoxSelect{press.pos, toggle};
    return true;
}

// [SECTION] GESTURE STEP

void resize_step(BoardApp& app, const FrameInput& input, const ScreenRect& canvas, const gesture::Resize& resize) {
    // With no pointer position, or once the item has been deleted, the frame is skipped and the
    // gesture stays in place.
    if (!input.pointer) return;
    Item* item = find_item(app.board, resize.item);
    if (!item) return;
    const View& view = app.board.view;
    // The corner is the pointer in board units relative to the item's pos: dragging to pos + (300,
    // 200) asks for a size of 300 x 200.
    const Vec2 b = board_point(view, canvas, *input.pointer);
    const std::optional<Vec2> size = resized_size(*item, resize, {b.x - item->pos.x, b.y - item->pos.y}, view.zoom);
    if (!size) return;
    item->size = *size;
    // Pinned items keep their width and height in screen points, so the board size is scaled by
    // the zoom.
    if (item->pinned) {
        item->pinned->width = size->x * view.zoom;
        item->pinned->height = size->y * view.zoom;
    }
    mark_changed(app);
}

// Places the moving items at their start plus the drag, snapped unless Alt is held.
void place_moving_items(BoardApp& app, const FrameInput& input, const ScreenRect& canvas, const gesture::Move& move,
                        ScreenPoint d) {
    // The guides are cleared each frame and set again only when a snap applies, so holding Alt or
    // having no targets draws none.
    app.snap_guides.clear();
    const StartLookup starts(move.start_positions);
    // move.total is the drag without snapping; only this copy is snapped, so the raw drag keeps
    // adding up and a snap lets go once the pointer leaves the threshold.
    Vec2 offset = move.total;
    if (!input.modifiers.alt) {
        const std::vector<BoardRect> moving = collect_moving_item_rects(app.board.items, starts);
        if (!moving.empty()) {
            const std::vector<BoardRect> targets = snap_target_rects(app.board, starts, canvas.size());
            // The group is the union of the moving rectangles at their start positions; the
            // threshold is 7 screen points turned into board units.
            SnapResult snapped = snap_group(union_of(moving), offset, targets, snap_threshold(app.board.view.zoom));
            // A snapped offset that is not finite is not applied, and the frame keeps the raw
            // offset and draws no guides.
            if (finite(snapped.offset)) {
                offset = snapped.offset;
                app.snap_guides = std::move(snapped.guides);
            }
        }
    }
    for (Item& item : app.board.items) {
        // Each position is set from the start plus the offset, never added to, so rounding does
        // not pile up over a long drag. Pinned items have no start, so selected unlocked ones are
        // moved by the screen delta instead, because their position is kept in screen points.
        if (const Vec2* start = starts.find(item.id)) {
            item.pos = {start->x + offset.x, start->y + offset.y};
        } else if (item.pinned && !item.locked && app.selection.contains(item.id)) {
            item.pinned->x += d.x;
            item.pinned->y += d.y;
        }
    }
    mark_changed(app);
}

void gesture_step(BoardApp& app, const FrameInput& input, const ScreenRect& canvas, ScreenPoint d) {
    // For a pan or a move, a zero delta does nothing, so a press held still marks nothing changed
    // and never sets moved; a resize still runs every frame.
    const bool still = d == ScreenPoint{};
    if (std::holds_alternative<gesture::Pan>(app.gesture)) {
        if (still) return;
        app.board.view.offset.x += d.x;
        app.board.view.offset.y += d.y;
        mark_changed(app);
    } else if (auto* move = std::get_if<gesture::Move>(&app.gesture)) {
        if (still) return;
        const float zoom = app.board.view.zoom;
        // The screen delta becomes board units: at zoom 2 a drag of 10 points moves items 5 units.
        const Vec2 total{move->total.x + d.x / zoom, move->total.y + d.y / zoom};
        if (!finite(total)) return;  // a view without a usable zoom moves nothing
        // Any nonzero step makes this a drag, so the release no longer counts it as a click.
        move->moved = true;
        move->total = total;
        place_moving_items(app, input, canvas, *move, d);
    } else if (const auto* resize = std::get_if<gesture::Resize>(&app.gesture)) {
        resize_step(app, input, canvas, *resize);
    }
}

// [SECTION] RELEASE

void finish_click(BoardApp& app, const FrameInput& input, const ScreenRect& canvas) {
    // The snapshot start_gesture pushed for this press is dropped, because nothing moved.
    if (!app.undo_stack.empty()) app.undo_stack.pop_back();
    // With a toggle, the press already toggled the item. Without one, a click on one of several
    // selected items narrows the selection to it here; the press kept the whole group so that it
    // could be dragged.
    if (input.modifiers.shift || input.modifiers.command()) return;
    const std::optional<ScreenPoint> at = release_position(input);
    if (!at) return;
    if (const std::optional<std::uint64_t> hit = hit_test_item(app, canvas.min, *at)) app.selection = {*hit};
}

void finish_box_select(BoardApp& app, const FrameInput& input, const ScreenRect& canvas,
                       const gesture::BoxSelect& box_select) {
    const std::optional<ScreenPoint> at = release_position(input);
    if (!at) return;
    const ScreenRect box = box_between(box_select.start, *at);
    // An additive box, made with Shift or Command held at the press, keeps the selection from
    // before.
    if (!box_select.additive) app.selection.clear();
    for (const Item& item : app.board.items) {
        const ScreenRect r = item_screen_rect(item, app.board.view, canvas.min);
        // A frame is taken only when it lies wholly inside the box, while any other item is taken
        // on overlap; a box drawn inside a frame therefore picks its contents without picking the
        // frame.
        const bool taken = std::holds_alternative<kind::Frame>(item.kind) ? box.contains(r.min) && box.contains(r.max)
                                                                           : box.intersects(r);
        if (taken) app.selection.insert(item.id);
    }
}

void finish_crop(BoardApp& app, const FrameInput& input, const ScreenRect& canvas, const gesture::Crop& crop) {
    const std::optional<ScreenPoint> at = release_position(input);
    if (!at) return;
    const ScreenRect box = box_between(crop.start, *at);
    // A box under 4 points on both sides is a click, and it ends crop mode.
    if (box.width() < kCropClick && box.height() < kCropClick) {
        if (app.crop_item) toggle_crop_mode(app);
        return;
    }
    // If the crop item has been deleted or is not an image, the release does nothing.
    if (!app.crop_item) return;
    Item* item = find_item(app.board, *app.crop_item);
    if (!item || !std::holds_alternative<kind::Image>(item->kind)) return;
    const View& view = app.board.view;
    const ScreenRect shown = item_screen_rect(*item, view, canvas.min);
    const OrientedCrop c = crop_rect_oriented(*item);
    // shown is the cropped part on screen, and dividing by the crop span gives the size of the
    // whole image. For example, a shown width of 100 with u from 0.25 to 0.75 gives a whole width
    // of 200, and whole.min.x is shown.min.x - 50.
    const ScreenPoint whole_size{shown.width() / (c.u_max - c.u_min), shown.height() / (c.v_max - c.v_min)};
    const ScreenRect whole = ScreenRect::from_size(
        {shown.min.x - c.u_min * whole_size.x, shown.min.y - c.v_min * whole_size.y}, whole_size);
    // An empty crop span makes whole_size infinite or NaN; such a release is rejected here, before
    // anything is written.
    if (!finite(whole.min) || !finite(whole.max) || !(whole.width() > 0.0f) || !(whole.height() > 0.0f)) return;
    // The box is clipped to the whole image, not to the part shown, so a crop can widen back into
    // parts cut away earlier but never go past the image.
    const ScreenRect cut{{std::max(box.min.x, whole.min.x), std::max(box.min.y, whole.min.y)},
                         {std::min(box.max.x, whole.max.x), std::min(box.max.y, whole.max.y)}};
    if (cut.width() < kCropClick || cut.height() < kCropClick) return;
    const Vec2 pos = board_point(view, canvas, cut.min);
    const Vec2 size{cut.width() / view.zoom, cut.height() / view.zoom};
    if (!finite(pos) || !finite(size)) return;

    // The snapshot is taken only after every check has passed, so a rejected crop leaves the undo
    // stack untouched.
    push_undo_snapshot(app);
    item->crop = crop_from_displayed_fractions(
        *item, (cut.min.x - whole.min.x) / whole.width(), (cut.max.x - whole.min.x) / whole.width(),
        (cut.min.y - whole.min.y) / whole.height(), (cut.max.y - whole.min.y) / whole.height());
    // The item becomes the cut rectangle, so the part kept stays where it was on screen.
    item->pos = pos;
    item->size = size;
    mark_changed(app);
}

void release_step(BoardApp& app, const FrameInput& input, const ScreenRect& canvas) {
    // The gesture is set to None before the finish functions run; a pan or a resize needs nothing
    // more at release.
    app.snap_guides.clear();
    const Gesture ended = std::exchange(app.gesture, gesture::None{});
    if (const auto* move = std::get_if<gesture::Move>(&ended)) {
        // A move that was dragged is already complete; only an unmoved press acts as a click.
        if (!move->moved) finish_click(app, input, canvas);
    } else if (const auto* box_select = std::get_if<gesture::BoxSelect>(&ended)) {
        finish_box_select(app, input, canvas, *box_select);
    } else if (const auto* crop = std::get_if<gesture::Crop>(&ended)) {
        finish_crop(app, input, canvas, *crop);
    }
}

// [SECTION] DOUBLE-CLICK

// The position of the frame's primary double-click: the release of the primary button
// that ends the second press of a quick pair (the toolkit counts the presses), close to
// where that press was. A release followed by another press in the same frame ends an
// earlier press than the one counted.
struct DoubleClick {
    ScreenPoint pos;
    std::size_t event = 0;  // the index of its release in the frame's events
};

std::optional<DoubleClick> double_click_position(const FrameInput& input) {
    // Every primary event overwrites the last, and a press clears release, so a release is found
    // only when it is the frame's last primary event.
    const PointerButtonEvent* release = nullptr;
    std::size_t index = 0;
    for (std::size_t i = 0; i < input.events.size(); ++i) {
        const auto* button = std::get_if<PointerButtonEvent>(&input.events[i]);
        if (!button || button->button != PointerButton::Primary) continue;
        release = button->pressed ? nullptr : button;
        index = i;
    }
    const ImGuiIO& io = ImGui::GetIO();
    // The toolkit counts the presses of a quick series, so a third press (count 3) is no
    // double-click.
    if (!release || io.MouseClickedLastCount[0] != 2) return std::nullopt;
    const float dx = release->pos.x - io.MouseClickedPos[0].x;
    const float dy = release->pos.y - io.MouseClickedPos[0].y;
    // The squared distance is compared with the squared limit, which avoids a square root.
    if (dx * dx + dy * dy > io.MouseDoubleClickMaxDist * io.MouseDoubleClickMaxDist) return std::nullopt;
    return DoubleClick{release->pos, index};
}

void double_click_step(BoardApp& app, const FrameInput& input, const ScreenRect& canvas) {
    const std::optional<DoubleClick> at = double_click_position(input);
    if (!at || !point_counts_for_canvas(canvas, at->pos) || in_editor(app, at->pos)) return;
    // Any running edit is committed first, also when the item is one that opens nothing.
    if (const std::optional<std::uint64_t> hit = hit_test_item(app, canvas.min, at->pos)) {
        // The editor receives only the events after the release, so the double-click itself types
        // nothing.
        if (start_text_edit(app, *hit)) app.text_edit.editor_events_from = at->event + 1;
    }
}

}  // namespace

// This makes the same checks as double_click_step but changes nothing, and it answers only for
// notes and frames.
std::optional<std::size_t> double_click_opening_editor(const BoardApp& app, const FrameInput& input,
                                                      const ScreenRect& canvas) {
    const std::optional<DoubleClick> at = double_click_position(input);
    if (!at || !point_counts_for_canvas(canvas, at->pos) || in_editor(app, at->pos)) return std::nullopt;
    const std::optional<std::uint64_t> hit = hit_test_item(app, canvas.min, at->pos);
    const Item* item = hit ? find_item(app.board, *hit) : nullptr;
    if (!item || !(std::holds_alternative<kind::Note>(item->kind) || std::holds_alternative<kind::Frame>(item->kind))) {
        return std::nullopt;
    }
    return at->event;
}

bool point_counts_for_canvas(const ScreenRect& canvas, ScreenPoint p) {
    // The edges are part of the canvas.
    if (!canvas.contains(p)) return false;
    const ImGuiWindow* under = window_under(p);
    // Over no window the point belongs to the canvas; under a window it belongs only when that
    // window shares the current window's root, which holds for the canvas child and its host.
    if (!under) return true;
    const ImGuiWindow* current = ImGui::GetCurrentWindowRead();
    return current && under->RootWindow == current->RootWindow;
}

std::optional<View> zoomed_view(const View& view, ScreenPoint anchor, float factor) {
    // The test is written negated so that a NaN factor also gives none.
    if (!(std::fabs(factor - 1.0f) > kZoomDeadBand)) return std::nullopt;
    // For example, zoom 40 with a factor of 2 gives 50, not 80.
    const float zoom = std::clamp(view.zoom * factor, 0.02f, 50.0f);
    // The board point under the anchor, (anchor - offset) / zoom, is scaled by the new zoom. With
    // offset 0, zoom 1, anchor 100 and factor 2, the new offset is -100, and board point 100 lands
    // at -100 + 200 = 100.
    const View zoomed{{anchor.x - (anchor.x - view.offset.x) / view.zoom * zoom,
                       anchor.y - (anchor.y - view.offset.y) / view.zoom * zoom},
                      zoom};
    if (!finite(zoomed.offset) || !std::isfinite(zoomed.zoom)) return std::nullopt;
    return zoomed;
}

std::optional<Vec2> resized_size(const Item& item, const gesture::Resize& resize, Vec2 corner, float zoom) {
    // The zoom divides the 16-point minimum, so a zoom that is not positive gives none.
    if (!finite(corner) || !(zoom > 0.0f)) return std::nullopt;
    Vec2 size = item.size;
    if (resize.keep_aspect) {
        // A ratio that is not a positive number (a hand-edited size) resizes as a square.
        const float ratio = resize.ratio > 0.0f && std::isfinite(resize.ratio) ? resize.ratio : 1.0f;
        // Takes the wider of the width the corner's x asks for and the width its y implies. With a
        // ratio of 2 and a corner of (100, 80) that is max(100, 160) = 160 wide and 80 high; 16 /
        // zoom board units is 16 screen points.
        const float width = std::max(std::max(corner.x, corner.y * ratio), 16.0f / zoom);
        size = {width, width / ratio};
    } else if (std::holds_alternative<kind::Frame>(item.kind)) {
        size = {std::max(corner.x, 160.0f), std::max(corner.y, 74.0f)};
    } else if (std::holds_alternative<kind::Note>(item.kind)) {
        size.x = std::max(corner.x, 80.0f);
    }
    if (!finite(size)) return std::nullopt;
    return size;
}

CropRect crop_from_displayed_fractions(const Item& item, float p0, float p1, float q0, float q1) {
    // Example with rotation 1 and no flip: p 0.1 to 0.4 and q 0.2 to 0.6 become x 0.2 to 0.6 and y
    // 0.9 to 0.6, stored as (0.2, 0.6) to (0.6, 0.9).
    if (item.flip_x) {
        p0 = 1.0f - p0;
        p1 = 1.0f - p1;
    }
    float x0 = p0, x1 = p1, y0 = q0, y1 = q1;
    // Only the low two bits of the rotation are used, so every value falls into one of the four
    // quarter-turn cases.
    switch (item.rotation & 3) {
        case 0: break;
        case 1: x0 = q0, x1 = q1, y0 = 1.0f - p0, y1 = 1.0f - p1; break;
        case 2: x0 = 1.0f - p0, x1 = 1.0f - p1, y0 = 1.0f - q0, y1 = 1.0f - q1; break;
        default: x0 = 1.0f - q0, x1 = 1.0f - q1, y0 = p0, y1 = p1; break;
    }
    // The flips and the 1 - p terms can swap the ends of a span, so the corners are put back in
    // order.
    return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

void pointer_zoom_step(BoardApp& app, FrameContext& frame, const ScreenRect& canvas) {
    const FrameInput& input = frame.input;
    if (!input.pointer || !point_counts_for_canvas(canvas, *input.pointer)) return;
    // Each unit of scroll multiplies the zoom by e^0.0025, so 120 units give about 1.35; the pinch
    // factor multiplies on top of that.
    const float factor = std::exp(0.0025f * input.scroll.y) * input.zoom_factor;
    // zoomed_view takes the anchor relative to the canvas's top-left corner.
    const ScreenPoint anchor = *input.pointer - canvas.min;
    if (const std::optional<View> zoomed = zoomed_view(app.board.view, anchor, factor)) {
        app.board.view = *zoomed;
        mark_changed(app);
    }
}

void pointer_gesture_step(BoardApp& app, FrameContext& frame, const ScreenRect& canvas) {
    const FrameInput& input = frame.input;
    bool started = false;
    // Only the frame's first canvas press counts; after it starts a gesture, the step gets a zero
    // delta so the new gesture does not jump by the press frame's motion.
    if (const PointerButtonEvent* press = first_canvas_press(app, input, canvas)) {
        started = start_gesture(app, frame, canvas, *press);
    }
    gesture_step(app, input, canvas, started ? ScreenPoint{} : input.pointer_delta);
    // This runs in every frame with no button down; with no gesture it only clears the guides. A
    // press and its release in the same frame start and finish a gesture together.
    if (!input.any_button_down()) release_step(app, input, canvas);
    double_click_step(app, input, canvas);
}

}  // namespace plume
