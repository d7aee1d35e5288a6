#pragma once
// The align toolbar at the bottom of the canvas, and the align and space commands it
// and the Alt keys run on the organisable items of the selection (selected, not locked,
// not pinned).

#include "app/core/board_app.h"
#include "app/organize/align.h"
#include "base/geometry.h"
#include "platform/application.h"

namespace plume {

// Lines up the organisable items along `kind`'s edge or centre line, with one undo
// snapshot; fewer than two organisable items change nothing and take no snapshot.
void align_selected(BoardApp& app, AlignKind kind);

// Spaces the organisable items evenly along `direction`, with one undo snapshot; with
// fewer than three only the status "Select 3 or more items to space evenly" is shown.
void distribute_selected(BoardApp& app, SpaceDirection direction);

// The number of organisable items in the selection.
std::size_t organisable_count(const BoardApp& app);

// The floating toolbar "plumedeck-align" with its top-left corner at `top_left` (canvas
// centre x - 250, canvas bottom - 64); runs the command of a clicked button after it.
void align_toolbar(BoardApp& app, FrameContext& frame, ScreenPoint top_left);

}  // namespace plume
