#include "app/core/board_switch.h"

#include "app/edit/note_edit.h"
#include "app/core/saving.h"
#include "base/process_memory.h"
#include "board/user_folders.h"

namespace plume {

std::string window_title(const std::filesystem::path& board_dir) { return "Plume Deck \u2014 " + board_dir.string(); }

void open_board(BoardApp& app, FrameContext& frame, const std::filesystem::path& folder) {
    if (Result<std::filesystem::path> made = ensure_images_folder(folder); !made) {
        set_status(app, "Can't open " + folder.string() + ": " + made.error());
        return;
    }
    commit_note_edit(app);
    // A board whose changes could not be saved stays open with them: the status says
    // "Save failed: {}" and the autosave goes on trying.
    if (!save_and_prune(app)) return;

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
