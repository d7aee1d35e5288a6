#include "app/core/saving.h"

#include <algorithm>

namespace plume {

bool save_board_with_status(BoardApp& app) {
    if (!app.may_save()) {
        set_status(app, "Save failed: " + unsaved_board_notice(app));
        return false;
    }
    if (Status saved = save_board_json(app.board_dir, app.board); !saved) {
        set_status(app, "Save failed: " + saved.error());
        return false;
    }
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
    const Duration elapsed = std::max(Duration::zero(), app.clock() - *app.dirty_since);
    if (elapsed < delay) {
        frame.repaint.request_repaint_after(delay - elapsed);
        return;
    }
    if (app.may_save()) save_board_with_status(app);
}

}  // namespace plume
