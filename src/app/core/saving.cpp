#include "app/core/saving.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/canvas/overlays.h"
#include "base/files.h"

namespace plume {
namespace {

constexpr std::string_view kSaveFailed = "Save failed: ";

void note_saved(BoardApp& app) {
    app.save_failure.reset();
    app.close_refused.reset();
    app.folder_unwritable.reset();
}

void note_failed(BoardApp& app, const std::string& error) {
    app.save_failure = SaveFailure{app.board_dir, error, app.clock()};
    set_status(app, std::string(kSaveFailed) + error);
}

// The autosave's failure. Another message still within its time (why an import failed,
// say) is not replaced: the save is tried again after its delay and says so once that
// message has had its time. An earlier failure is shown again, timed anew.
void note_autosave_failed(BoardApp& app, const std::string& error) {
    std::optional<StatusMessage> reading;
    if (app.status && status_message_showing(*app.status, app.clock()) &&
        !app.status->text.starts_with(kSaveFailed)) {
        reading = app.status;
    }
    note_failed(app, error);
    if (reading) app.status = std::move(reading);
}

// The autosave's result. The changes made while it wrote have their own mark; when
// it failed, the changes it carried are unsaved again, from their first change on.
void take_in_write(BoardApp& app, const Status& written) {
    const std::optional<MonoTime> carried = std::exchange(app.writing_dirty_since, std::nullopt);
    if (written) {
        note_saved(app);
        return;
    }
    if (carried && (!app.dirty_since || *carried < *app.dirty_since)) app.dirty_since = carried;
    note_autosave_failed(app, written.error());
}

// board.json's bytes now; none when there is no such file, an error when it cannot be read.
Result<std::optional<std::string>> current_board_text(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / "board.json";
    std::error_code ec;
    if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found) {
        return std::optional<std::string>();
    }
    Result<std::string> text = read_whole_file(path);
    if (!text) return Error{text.error()};
    return std::optional<std::string>(std::move(*text));
}

void start_autosave(BoardApp& app, const RepaintHandle& repaint) {
    app.writing_dirty_since = std::exchange(app.dirty_since, std::nullopt);
    if (Status started = app.board_writer.start(app.board_dir, app.board, repaint); !started) {
        // No thread: the write happens here instead.
        app.dirty_since = std::exchange(app.writing_dirty_since, std::nullopt);
        finish_pending_save(app);
        if (Status saved = save_board_json(app.board_dir, app.board); !saved) {
            note_autosave_failed(app, saved.error());
        } else {
            note_saved(app);
            app.dirty_since.reset();
        }
    }
}

void close_board(BoardApp& app, bool signalled) {
    finish_pending_save(app);
    if (app.board_lock.keeps_out()) retry_board_lock(app);
    if (!app.may_save()) {
        app.quitting = true;
        if (app.dirty_since) app.unsaved_close = UnsavedClose{app.board_dir, unsaved_board_reason(app), false};
        return;
    }
    if (leave_unchanged_board(app)) {
        app.quitting = true;
        return;
    }
    const bool again = app.close_refused.has_value();
    if (save_and_prune(app)) {
        app.quitting = true;
        return;
    }
    const std::string error = app.save_failure ? app.save_failure->error : std::string();
    if (signalled || again) {
        // A logging-out desktop does not wait, and a second request means it.
        app.quitting = true;
        app.unsaved_close = UnsavedClose{app.board_dir, error, true};
        return;
    }
    app.close_refused = error;
}

}  // namespace

bool save_board_with_status(BoardApp& app) {
    finish_pending_save(app);
    if (!app.may_save()) {
        set_status(app, std::string(kSaveFailed) + unsaved_board_notice(app));
        return false;
    }
    if (Status saved = save_board_json(app.board_dir, app.board); !saved) {
        note_failed(app, saved.error());
        return false;
    }
    note_saved(app);
    app.dirty_since.reset();
    return true;
}

bool save_and_prune(BoardApp& app) {
    if (!app.may_save()) return true;
    if (!save_board_with_status(app)) return false;
    prune_unused_images(app.board_dir, app.board);
    return true;
}

void finish_pending_save(BoardApp& app) {
    if (std::optional<Status> written = app.board_writer.wait()) take_in_write(app, *written);
}

bool leave_unchanged_board(BoardApp& app) {
    finish_pending_save(app);
    if (app.dirty_since || !app.may_save()) return false;
    // A new board gets its board.json, so its folder is a board from now on; when
    // that cannot be written nothing is lost, since the board is empty.
    if (app.board_load == LoadOutcome::Missing && save_board_json(app.board_dir, app.board)) {
        app.board_load = LoadOutcome::Loaded;
    }
    prune_unused_images(app.board_dir, app.board);
    return true;
}

bool retry_board_lock(BoardApp& app) {
    if (app.board_changed_elsewhere) return false;
    app.lock_tried_at = app.clock();
    BoardLock lock = BoardLock::take(app.board_dir);
    if (lock.state() != BoardLock::State::Held) {
        if (lock.keeps_out()) app.board_lock = std::move(lock);  // the reason may be another now
        return false;
    }
    Result<std::optional<std::string>> now = current_board_text(app.board_dir);
    if (!now) return false;
    if (*now != app.board_loaded_text) {
        // Another window saved: what this one holds can never be saved over that.
        app.board_changed_elsewhere = true;
        app.board_loaded_text.reset();
        set_status(app, unsaved_board_notice(app));
        return false;
    }
    app.board_lock = std::move(lock);
    app.board_loaded_text.reset();
    app.lock_tried_at.reset();
    remove_stale_board_temporaries(app.board_dir);
    return true;
}

// A close waits while the user's work is under way (an export, an import): its reply
// wakes the loop, and the frame that takes the last one in closes. The window says
// what it waits for meanwhile.
bool close_waits(BoardApp& app, FrameContext& frame) {
    if (frame.input.close_requested) {
        app.close_pending = true;
        app.close_signalled = app.close_signalled || frame.input.close_signalled;
        app.switch_pending.reset();
    }
    if (!app.close_pending) return false;
    if (app.jobs_in_hand.close_waits_for()) {
        if (app.close_signalled) {
            // A logging-out desktop does not wait long: the export and a paste still
            // reading the clipboard stop where they are.
            if (app.export_window.cancel_export) app.export_window.cancel_export();
            if (app.paste_cancel) app.paste_cancel->cancel();
        }
        return true;
    }
    return false;
}

void close_or_autosave(BoardApp& app, FrameContext& frame) {
    if (close_waits(app, frame)) return;
    if (app.close_pending) {
        app.close_pending = false;
        close_board(app, std::exchange(app.close_signalled, false));
        return;
    }
    if (std::optional<Status> written = app.board_writer.take_finished()) take_in_write(app, *written);
    const Duration delay = seconds(kAutosaveDelaySeconds);
    const MonoTime now = app.clock();
    const auto since = [&](MonoTime t) { return delay - std::max(Duration::zero(), now - t); };
    // A lock that keeps this window out is tried again every 0.8 s, changes or not,
    // so the notice stays true: the window saves once it has the board, or says that
    // another window has changed board.json meanwhile.
    if (app.board_lock.keeps_out() && !app.board_changed_elsewhere) {
        const Duration lock_wait = since(app.lock_tried_at.value_or(now - delay));
        if (lock_wait > Duration::zero()) {
            frame.repaint.request_repaint_after(lock_wait);
        } else if (!retry_board_lock(app) && !app.board_changed_elsewhere) {
            frame.repaint.request_repaint_after(delay);
        }
    }
    if (!app.dirty_since || app.board_writer.busy()) return;  // the write's end asks for a frame
    if (!app.may_save()) return;
    // Waits for the later of: the change's delay, and the same delay after a save
    // that failed or a lock still held elsewhere (so neither a failing disk nor the
    // lock is tried in every frame).
    Duration wait = since(*app.dirty_since);
    if (app.save_failure) wait = std::max(wait, since(app.save_failure->at));
    if (wait > Duration::zero()) {
        frame.repaint.request_repaint_after(wait);
        return;
    }
    start_autosave(app, frame.repaint);
}

}  // namespace plume
