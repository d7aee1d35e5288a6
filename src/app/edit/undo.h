#pragma once
// Undo snapshots: a copy of the whole item list, nothing else.

#include "app/core/board_app.h"

namespace plume {

inline constexpr std::size_t kUndoLimit = 200;

// Copies the item list onto the undo stack (dropping the oldest beyond 200) and
// empties the redo stack. Marks nothing: the command marks the board changed after.
void push_undo_snapshot(BoardApp& app);

}  // namespace plume
