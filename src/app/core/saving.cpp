#include "app/core/saving.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/canvas/overlays.h"

namespace plume {
namespace {
constexpr std::string_view kSaveFailed = "Save failed: ";
}  // namespace

bool save_board_with_status(BoardApp& app) {
    if (!app.may_save()) {
        set_status(app, std::string(kSaveFailed) + unsaved_board_notice(app));
        return false;
    }
    if (Status saved = save_board_json(app.board_dir, app.board); !saved) {
        app.save_failure = SaveFailure{app.board_dir, saved.error(), app.clock()};
        set_status(app, std::string(kSaveFailed) + saved.error());
        return false;
    }
    app.save_failure.reset();
    app.dirty_since.reset();
    return true;
}

void save_and_prune(BoardApp& app) {
    if (!app.may_save()) return;
    if (save_board_with_status(app)) prune_unused_images(app.board_dir, app.board);
}

void close_or_autosave(BoardApp& app, FrameContext& frame) {
    if (frame.input.close_requested) {
        save_and_prune(app);
        return;
    }
    if (!app.dirty_since) return;
    const Duration delay = seconds(kAutosaveDelaySeconds);
    const MonoTime now = app.clock();
    // Waits for the later of: the change's delay, and the same delay after a save
    // that failed (so a failing disk is not hammered in every frame).
    Duration wait = delay - std::max(Duration::zero(), now - *app.dirty_since);
    if (app.save_failure) wait = std::max(wait, delay - std::max(Duration::zero(), now - app.save_failure->at));
    if (wait > Duration::zero()) {
        frame.repaint.request_repaint_after(wait);
        return;
    }
    if (!app.may_save()) return;
    // Another message still within its time (why an import failed, say) is not replaced
    // by the autosave's failure: the save is tried again after its delay and says so
    // once that message has had its time. An earlier failure is shown again, timed anew.
    std::optional<StatusMessage> reading;
    if (app.status && status_message_showing(*app.status, now) && !app.status->text.starts_with(kSaveFailed)) {
        reading = app.status;
    }
    if (!save_board_with_status(app) && reading) app.status = std::move(reading);
}

}  // namespace plume
