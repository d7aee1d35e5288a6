#pragma once
// Ending the edit of a note's text or a frame's title.

#include "app/core/board_app.h"

namespace plume {

// Ends the running edit, if any. A new note left empty disappears together with the
// undo snapshot of its creation; an edit that changed nothing leaves no undo step; an
// edited note left empty is removed (undo brings it back). Marks the board changed
// whenever an edit ended on an existing item.
void commit_note_edit(BoardApp& app);

}  // namespace plume
