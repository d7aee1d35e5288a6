#include "app/core/board_switch.h"

#include <algorithm>

#include "app/edit/note_edit.h"
#include "app/jobs/background_job.h"
#include "app/core/saving.h"
#include "base/process_memory.h"
#include "board/user_folders.h"

namespace plume {

std::string window_title(const std::filesystem::path& board_dir) { return "Plume Deck \u2014 " + board_dir.string(); }

void open_board(BoardApp& app, FrameContext& frame, const std::filesystem::path& folder) {
    const auto refuse = [&](const std::string& why) { set_status(app, "Can't open " + folder.string() + ": " + why); };
    // Nothing is made before the board left is safe: a switch that does not happen
    // leaves no new folder behind.
    if (Status possible = check_images_folder_can_be_made(folder); !possible) {
        refuse(possible.error());
        return;
    }
    commit_note_edit(app);
    // A board with nothing unsaved is left at once. One whose changes could not be
    // saved stays open with them, and the autosave goes on trying.
    if (!leave_unchanged_board(app) && !save_and_prune(app)) {
        const std::string error = app.save_failure ? app.save_failure->error : unsaved_board_notice(app);
        refuse("this board's changes could not be saved (" + error + "), so it stays open");
        return;
    }
    if (Result<std::filesystem::path> made = ensure_images_folder(folder); !made) {
        refuse(made.error());
        return;
    }

    // "Opened" first: a board that will not be saved says so instead.
    set_status(app, "Opened " + folder_display_name(folder));
    take_over_board(app, folder);
    ++app.generation;
    // The jobs of the board left that are not the user's work are let go: those still
    // queued are not run, and replies that come are dropped.
    app.live_generation.raise_to(app.generation);
    app.jobs_in_hand.board_left();
    std::erase_if(app.thumbnails, [](const auto& entry) {
        return std::holds_alternative<texture_state::Pending>(entry.second);
    });

    app.view_textures.clear();  // their textures are deleted at once
    app.view_images.clear();
    app.view_budget.in_use = 0;
    app.view_budget.over = false;
    app.selection.clear();
    app.undo_stack.clear();
    app.redo_stack.clear();
    app.gesture = gesture::None{};
    app.crop_item.reset();
    app.radial_menu.open = false;
    app.find_more.reset();
    app.watch.watch_candidates.clear();
    app.watch.watch_error.reset();
    app.dirty_since.reset();

    app.window_level_applied = false;
    app.boards_window.new_board_name.clear();

    // What the board left held goes back to the system, not only to the allocator: at
    // the end of this frame, and again once the uploads and the jobs under way have
    // let go of what they still held of it.
    const MonoTime now = app.clock();
    app.memory_trims = {now, now + seconds(0.5), now + seconds(1.5)};

    add_recent_board(folder);
    frame.viewport.emplace_back(std::in_place_type<viewport::SetTitle>, viewport::SetTitle{window_title(folder)});
}

void give_back_memory_when_due(BoardApp& app, const RepaintHandle& repaint) {
    if (app.memory_trims.empty()) return;
    const MonoTime now = app.clock();
    const auto due = std::remove_if(app.memory_trims.begin(), app.memory_trims.end(),
                                    [&](MonoTime at) { return at <= now; });
    if (due != app.memory_trims.end()) {
        app.memory_trims.erase(due, app.memory_trims.end());
        // Trimming a large heap takes the kernel a while (a tenth of a second, or more
        // for the first one): not in a frame. No thread: the next one is tried.
        (void)start_job_of_kind(JobKind::GiveBackMemory, [] { give_back_freed_memory(); });
    }
    if (!app.memory_trims.empty()) {
        repaint.request_repaint_after(*std::min_element(app.memory_trims.begin(), app.memory_trims.end()) - now);
    }
}

}  // namespace plume
