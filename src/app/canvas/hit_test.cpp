/*
 * Finds the item under a screen point by walking the board's items back to front, so the last item
 * in the list is tried first, in three passes: pinned items by their whole rectangle, then
 * non-pinned items other than frames, then non-pinned frames by their title bar alone.
 */
#include "app/canvas/hit_test.h"

#include "board/look.h"

#include <algorithm>
#include <ranges>

#include "app/geometry/item_geometry.h"

namespace plume {

std::optional<std::uint64_t> hit_test_item(const BoardApp& app, ScreenPoint canvas_top_left, ScreenPoint point) {
    const View& view = app.board.view;
    const auto topmost_first = std::views::reverse(app.board.items);
    auto is_frame = [](const Item& item) { return std::holds_alternative<kind::Frame>(item.kind); };
    for (const Item& item : topmost_first) {
        if (item.pinned && item_screen_rect(item, view, canvas_top_left).contains(point)) return item.id;
    }
    for (const Item& item : topmost_first) {
        if (item.pinned || is_frame(item)) continue;
        if (item_screen_rect(item, view, canvas_top_left).contains(point)) return item.id;
    }
    for (const Item& item : topmost_first) {
        if (item.pinned || !is_frame(item)) continue;
        ScreenRect title_bar = item_screen_rect(item, view, canvas_top_left);
        // The title bar's height scales with the view's zoom and is capped at the frame's own
        // on-screen height, so a frame shorter than its title bar is hit over its whole rectangle.
        title_bar.max.y = title_bar.min.y + std::min(kFrameTitleBarHeight * view.zoom, title_bar.height());
        if (title_bar.contains(point)) return item.id;
    }
    return std::nullopt;
}

}  // namespace plume
