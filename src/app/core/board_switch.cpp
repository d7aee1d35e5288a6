#include "app/core/board_switch.h"

#include "app/edit/note_edit.h"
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

    // What the board left held goes back to the system, not only to the allocator.
    give_back_freed_memory();

    add_recent_board(folder);
    frame.viewport.emplace_back(std::in_place_type<viewport::SetTitle>, viewport::SetTitle{window_title(folder)});
}

}  // namespace plume
