#pragma once
// Saving the open board: on request, 0.8 s after its first unsaved change, before
// another board is opened and when the window closes.

#include "app/core/board_app.h"
#include "platform/application.h"

namespace plume {

// The autosave waits this long after the first unsaved change.
inline constexpr double kAutosaveDelaySeconds = 0.8;

// Writes board.json, after the autosave's write in flight has ended. Success clears
// the unsaved-changes mark and the last failure; a failure is kept in `save_failure`,
// sets the status "Save failed: {}" (which asks for a frame to show it) and keeps the
// mark, so the autosave tries again. A board that may not be saved is refused the
// same way, untouched.
bool save_board_with_status(BoardApp& app);

// Saves, then deletes the image files the store wrote that no item names, but only
// after a save that succeeded: the board.json on disk never names a deleted file.
// Nothing at all for a board that may not be saved. False when the save failed.
bool save_and_prune(BoardApp& app);

// Leaving a board with nothing unsaved (no change since the last successful save or
// load) writes nothing: prunes, and gives a board that has no board.json yet its first
// one, whose failure loses nothing and stops nothing. False, with nothing done, when
// there are unsaved changes or the board may not be saved: the caller saves as usual.
bool leave_unchanged_board(BoardApp& app);

// Waits for the autosave's write in flight, if any, and takes its result in.
void finish_pending_save(BoardApp& app);

// While the board's lock keeps this window out (held elsewhere, or refused): takes it
// when it can be taken and board.json is still byte for byte what this window loaded;
// then the board is saved from here on. When board.json has changed, another window
// saved: `board_changed_elsewhere` is set, the notice says so, and nothing is tried
// again. True when taken.
bool retry_board_lock(BoardApp& app);

// Frame step. On a close request: with nothing unsaved the window closes at once
// (leave_unchanged_board); else saves and prunes; the window closes (`quitting`)
// when that succeeded, when the board may not be saved (changes made anyway are
// reported in `unsaved_close`), when the request came from a termination signal, or
// when it is the second request after a failed save (reported too); after the first
// failed one the window stays and says so. Otherwise takes in a finished autosave and
// starts the next once the first unsaved change is 0.8 s old, asking for a frame at
// that moment until then: the board is copied in the frame and written on a thread of
// its own. A failed save, or a lock held elsewhere, is tried again 0.8 s later. The
// autosave's failure leaves a status message that is still showing in place.
void close_or_autosave(BoardApp& app, FrameContext& frame);

}  // namespace plume
