#include "app/edit/undo.h"

namespace plume {

void push_undo_snapshot(BoardApp& app) {
    app.undo_stack.push_back(app.board.items);
    if (app.undo_stack.size() > kUndoLimit) app.undo_stack.erase(app.undo_stack.begin());
    app.redo_stack.clear();
}

}  // namespace plume
