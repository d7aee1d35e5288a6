#include "app/core/saving.h"

#include <algorithm>

namespace plume {

bool save_board_with_status(BoardApp& app) {
    if (!app.may_save()) {
        set_status(app, "Save failed: " + unsaved_board_notice(app));
        return false;
    }
    if (Status saved = save_board_json(app.board_dir, app.board); !saved) {
        app.save_failure = SaveFailure{app.board_dir, saved.error(), app.clock()};
        set_status(app, "Save failed: " + saved.error());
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
    if (app.may_save()) save_board_with_status(app);
}

}  // namespace plume
