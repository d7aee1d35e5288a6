#include "app/core/board_app.h"

#include <utility>

namespace plume {

BoardApp board_app_new(std::filesystem::path board_dir, Clock clock) {
    BoardApp app;
    app.clock = std::move(clock);
    app.watch.last_watch_poll = app.clock();
    take_over_board(app, std::move(board_dir));
    app.clipboard = open_system_clipboard();
    app.folder_picker = native_folder_picker();
    return app;
}

void take_over_board(BoardApp& app, std::filesystem::path folder) {
    app.board_lock = BoardLock{};  // first, in case the same board is opened again
    app.board_lock = BoardLock::take(folder);
    LoadedBoard loaded = load_board(folder);
    app.board = std::move(loaded.board);
    app.board_load = loaded.outcome;
    app.board_load_error = std::move(loaded.error);
    app.board_dir = std::move(folder);
    app.show_help = app.board.items.empty();
    if (!app.may_save()) set_status(app, unsaved_board_notice(app));
}

void set_status(BoardApp& app, std::string text) {
    app.status = StatusMessage{std::move(text), app.clock()};
    if (app.repaint) app.repaint->request_repaint();
}

void mark_changed(BoardApp& app) {
    if (!app.dirty_since) app.dirty_since = app.clock();
}

std::string unsaved_board_notice(const BoardApp& app) {
    if (app.board_lock.held_elsewhere()) return "This board is open in another window, so changes here are not saved";
    return "board.json could not be loaded, so this board is not saved";
}

}  // namespace plume
