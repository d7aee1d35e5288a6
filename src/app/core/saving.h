#pragma once
// Saving the open board: on request, 0.8 s after its first unsaved change, before
// another board is opened and when the window closes.

#include "app/core/board_app.h"
#include "platform/application.h"

namespace plume {

// The autosave waits this long after the first unsaved change.
inline constexpr double kAutosaveDelaySeconds = 0.8;

// Writes board.json. Success clears the unsaved-changes mark and the last failure; a
// failure is kept in `save_failure`, sets the status "Save failed: {}" (which asks for
// a frame to show it) and keeps the mark, so the autosave tries again. A board that
// may not be saved is refused the same way, untouched.
bool save_board_with_status(BoardApp& app);

// Saves, then deletes the image files no item names, but only after a save that
// succeeded: the board.json on disk never names a deleted file. Nothing at all for a
// board that failed to load.
void save_and_prune(BoardApp& app);

// Frame step: on the close request save and prune whatever the unsaved mark says;
// otherwise save once the first unsaved change is 0.8 s old, asking for a frame at
// that moment until then. A failed save is tried again 0.8 s after it failed. The
// autosave's failure leaves a status message that is still showing in place.
void close_or_autosave(BoardApp& app, FrameContext& frame);

}  // namespace plume
