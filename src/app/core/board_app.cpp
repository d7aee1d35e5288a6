/*
 * Builds the program's state for a board folder, reloads it when another board is opened, and
 * words why a board is not saved. board_app_new moves the clock in before calling take_over_board,
 * because that call reads the clock for the lock retry time and the status time. take_over_board
 * takes the lock, loads board.json and then checks whether the folder can be written, setting the
 * status when saving is barred. unsaved_board_notice and unsaved_board_reason test the same causes
 * in the same order, so the status line and the close line name the same cause.
 */
#include "app/core/board_app.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace plume {
namespace {

// Why new files cannot be made in the folder; nothing when they can.
std::optional<std::string> unwritable_reason(const std::filesystem::path& folder) {
    // Write and search permission on a folder are both needed to create files in it; AT_EACCESS
    // checks with the effective ids.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return std::nullopt;
    // Copied at once, before another call can overwrite errno.
    const int error = errno;
    // A folder that is not there yet is no refusal: whoever opens it makes it first.
    if (error != EACCES && error != EPERM && error != EROFS) return std::nullopt;
    return std::error_code(error, std::generic_category()).message();
}

}  // namespace

BoardApp board_app_new(std::filesystem::path board_dir, Clock clock) {
    BoardApp app;
    app.clock = std::move(clock);
    // Reads the clock that was just moved in, not the default one.
    app.watch.last_watch_poll = app.clock();
    take_over_board(app, std::move(board_dir));
    app.clipboard = open_system_clipboard();
    app.folder_dialog.picker = native_folder_picker();
    return app;
}

void take_over_board(BoardApp& app, std::filesystem::path folder) {
    app.board_lock = BoardLock{};  // first, in case the same board is opened again
    app.board_lock = BoardLock::take(folder);
    // Leftover temporaries are removed only while this window holds the lock.
    if (app.board_lock.state() == BoardLock::State::Held) remove_stale_board_temporaries(folder);
    LoadedBoard loaded = load_board(folder);
    app.board = std::move(loaded.board);
    app.board_load = loaded.outcome;
    app.board_load_error = std::move(loaded.error);
    app.board_loaded_text.reset();
    app.board_changed_elsewhere = false;
    app.lock_tried_at.reset();
    if (app.board_lock.keeps_out()) {
        // The bytes are kept so a later lock attempt can tell whether board.json has changed since
        // this load.
        app.board_loaded_text = std::move(loaded.text);
        app.lock_tried_at = app.clock();  // the next try comes a little later
    }
    app.board_dir = std::move(folder);
    app.show_help = app.board.items.empty();
    // Also behind a lock that cannot be taken: a folder nobody here may write is the
    // deeper reason, and the one the user can do something about.
    const bool lock_aside = !app.board_lock.held_elsewhere();
    // && binds tighter than ?:, so the folder is checked only when the load allows saving and no
    // other window holds the lock.
    app.folder_unwritable =
        plume::may_save(app.board_load) && lock_aside ? unwritable_reason(app.board_dir) : std::nullopt;
    if (!app.may_save() || app.folder_unwritable) set_status(app, unsaved_board_notice(app));
}

void set_status(BoardApp& app, std::string text) {
    app.status = StatusMessage{std::move(text), app.clock()};
    // Inside board_app_new there is no repaint handle yet, so that status waits for the first
    // frame.
    if (app.repaint) app.repaint->request_repaint();
}

void mark_changed(BoardApp& app) {
    // A second change keeps the earlier time, so autosave delay counts from the first unsaved
    // change.
    if (!app.dirty_since) app.dirty_since = app.clock();
}

namespace {

std::string lock_refused_reason(const BoardApp& app) {
    return "the lock file " + (app.board_dir / kBoardLockFile).string() + " cannot be taken (" +
           app.board_lock.error() + ")";
}

}  // namespace

std::string unsaved_board_notice(const BoardApp& app) {
    // Checked first: another window's save outweighs every later cause.
    if (app.board_changed_elsewhere) {
        return "board.json was changed by another window since this one opened it, so changes here are not saved";
    }
    if (app.board_lock.held_elsewhere()) return "This board is open in another window, so changes here are not saved";
    if (!plume::may_save(app.board_load)) {
        return "board.json could not be loaded (" + app.board_load_error + "), so this board is not saved";
    }
    if (app.folder_unwritable) return "This board's folder cannot be written (" + *app.folder_unwritable + "), so changes here are not saved";
    if (app.board_lock.keeps_out()) {
        std::string reason = lock_refused_reason(app);
        // Capitalises the reason's leading "the" so it can open the sentence.
        reason[0] = 'T';
        return reason + ", so changes here are not saved";
    }
    // Empty when nothing stops the board being saved.
    return {};
}

std::string unsaved_board_reason(const BoardApp& app) {
    if (app.board_changed_elsewhere) return "board.json was changed by another window since this one opened it";
    if (app.board_lock.held_elsewhere()) return "the board is open in another window";
    if (!plume::may_save(app.board_load)) return "board.json could not be loaded (" + app.board_load_error + ")";
    if (app.folder_unwritable) return "the board's folder cannot be written (" + *app.folder_unwritable + ")";
    // Any case not matched above gives the lock's reason.
    return lock_refused_reason(app);
}

std::optional<std::string> standing_status(const BoardApp& app) {
    const auto finishing = [](std::optional<JobKind> kind) -> std::optional<std::string> {
        // A job kind with empty finishing text shows nothing.
        if (!kind || rules_of(*kind).finishing.empty()) return std::nullopt;
        return std::string(rules_of(*kind).finishing);
    };
    // A waiting close is named before a waiting switch, then an export, then a running paste.
    if (app.close_pending) {
        if (std::optional<std::string> text = finishing(app.jobs_in_hand.close_waits_for())) return text;
    }
    if (app.switch_pending) {
        if (std::optional<std::string> text = finishing(app.jobs_in_hand.switch_waits_for())) return text;
    }
    if (app.export_window.exporting) return std::string("Exporting\u2026");
    if (app.jobs_in_hand.of(JobKind::Paste) > 0) return std::string(rules_of(JobKind::Paste).finishing);
    return std::nullopt;
}

}  // namespace plume
