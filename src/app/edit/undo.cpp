#include "app/edit/undo.h"

#include <utility>

#include "app/edit/editing.h"

namespace plume {
namespace {

// Moves the last snapshot of `from` into the item list and the replaced list onto `to`.
void swap_in_snapshot(BoardApp& app, std::vector<std::vector<Item>>& from, std::vector<std::vector<Item>>& to) {
    if (from.empty()) return;
    std::vector<Item> snapshot = std::move(from.back());
    from.pop_back();
    to.push_back(std::exchange(app.board.items, std::move(snapshot)));
    prune_selection_to_items(app.selection, app.board.items);
    mark_changed(app);
}

}  // namespace

void push_undo_snapshot(BoardApp& app) {
    app.undo_stack.push_back(app.board.items);
    if (app.undo_stack.size() > kUndoLimit) app.undo_stack.erase(app.undo_stack.begin());
    app.redo_stack.clear();
}

void undo(BoardApp& app) { swap_in_snapshot(app, app.undo_stack, app.redo_stack); }

void redo(BoardApp& app) { swap_in_snapshot(app, app.redo_stack, app.undo_stack); }

}  // namespace plume
