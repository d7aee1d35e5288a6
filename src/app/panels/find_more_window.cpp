#include "app/panels/find_more_window.h"

#include <variant>

namespace plume {
namespace {

// The first selected Image in board order.
const Item* find_more_source(const BoardApp& app) {
    if (app.selection.empty()) return nullptr;
    for (const Item& item : app.board.items) {
        if (app.selection.contains(item.id) && std::holds_alternative<kind::Image>(item.kind)) return &item;
    }
    return nullptr;
}

}  // namespace

void open_find_more(BoardApp& app, FindMoreMode /*mode*/) {
    if (!find_more_source(app)) {
        set_status(app, "Select an image to find more like it");
        return;
    }
}

FindMoreOutcome find_more_window(BoardApp&, FrameContext&, const ScreenRect&, FindMore&) { return {}; }

}  // namespace plume
