#pragma once
// Undo snapshots: a copy of the whole item list, nothing else (not the view, the
// settings, the selection or the next id).

#include <cstddef>

#include "app/core/board_app.h"

namespace plume {

inline constexpr std::size_t kUndoLimit = 200;

// Copies the item list onto the undo stack (dropping the oldest beyond 200) and
// empties the redo stack. Marks nothing: the command marks the board changed after.
void push_undo_snapshot(BoardApp& app);

// The last undo snapshot becomes the item list and the list it replaces goes onto the
// redo stack; the selection keeps only ids of items in the new list; the board is
// marked changed. Nothing happens with an empty stack. Snapshots are moved between the
// stacks, never copied, so a held Ctrl+Z costs little even on large boards. Neither
// this nor `redo` clears the other stack or ends a gesture, crop mode or text edit.
void undo(BoardApp& app);
// The mirror image of `undo`: from the redo stack onto the undo stack (no limit
// applies, as every redo entry came off the undo stack).
void redo(BoardApp& app);

}  // namespace plume
