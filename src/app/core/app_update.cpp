// One frame, in this order:
//   1  take in finished view images            12 Boards window
//   2  re-derive pinned items                  13 canvas overlays
//   3  canvas: input (unless a window blocks   14 board switch
//      it), then the board's painting          15 library-scan replies
//   4  text editor area                        16 thumbnails
//   5  Find more window                        17 one export reply
//   6  search bar                              18 palette replies
//   7  Tags window                             19 watched folder
//   8  align toolbar                           20 window level
//   9  radial menu                             21 close or autosave (a close
//  10  folder dialog: its events, its answer      destroys the folder dialog)
//  11  Export PNG window, export start
#include "app/core/app_update.h"

#include <imgui.h>

#include <chrono>
#include <optional>
#include <utility>

#include "app/core/board_switch.h"
#include "app/canvas/canvas.h"
#include "app/canvas/overlays.h"
#include "app/core/items.h"
#include "app/jobs/app_jobs.h"
#include "app/edit/import.h"
#include "app/edit/note_edit.h"
#include "app/panels/align_toolbar.h"
#include "app/panels/boards_window.h"
#include "app/panels/export_window.h"
#include "app/panels/find_more_window.h"
#include "app/panels/folder_dialog.h"
#include "app/panels/radial_menu.h"
#include "app/panels/search_bar.h"
#include "app/panels/tags_window.h"
#include "app/panels/text_editor.h"
#include "app/watch/watch.h"
#include "app/jobs/replies.h"
#include "app/core/saving.h"
#include "board/user_folders.h"
#include "app/jobs/view_textures.h"
#include "platform/imgui_input.h"

namespace plume {
namespace {

// A borderless host window over the whole area, and in it the canvas child that fills
// `canvas`. Begun a second time in a frame, they are appended to.
void begin_canvas_window(const FrameContext& frame, const ScreenRect& canvas) {
    ImGui::SetNextWindowPos(ImVec2(frame.area.min.x, frame.area.min.y));
    ImGui::SetNextWindowSize(ImVec2(frame.area.width(), frame.area.height()));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    constexpr ImGuiWindowFlags kHostFlags =
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
        ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
        ImGuiWindowFlags_NoMove;
    ImGui::Begin("plumedeck", nullptr, kHostFlags);
    ImGui::SetCursorScreenPos(ImVec2(canvas.min.x, canvas.min.y));
    ImGui::BeginChild("canvas", ImVec2(canvas.width(), canvas.height()), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoNav);
}

void end_canvas_window() {
    ImGui::EndChild();
    ImGui::End();
    ImGui::PopStyleVar(3);
}

void canvas_step(BoardApp& app, FrameContext& frame, const ScreenRect& canvas) {
    begin_canvas_window(frame, canvas);
    const bool window_blocks = app.export_window.export_open || app.boards_window.boards_open || app.tags_window.tags_open;
    if (!window_blocks) handle_board_input(app, frame, canvas);
    paint_board(app, frame, canvas);
    end_canvas_window();
}

// The overlays go on the canvas after the board, but only once every window of the
// frame is begun: they are cut around the windows as this frame draws them. Cut around
// the last frame's, a window that opens would show them through it for its first frame
// (a window that shuts would leave a hole where it was).
void canvas_overlays_step(BoardApp& app, FrameContext& frame, const ScreenRect& canvas) {
    begin_canvas_window(frame, canvas);
    paint_canvas_overlays(app, frame, canvas);
    end_canvas_window();
}

void text_editor_step(BoardApp& app, FrameContext& frame, const ScreenRect& canvas) {
    const Item* item = find_item(app.board, *app.text_edit.editing_item);
    const bool editable = item && (std::holds_alternative<kind::Note>(item->kind) ||
                                   std::holds_alternative<kind::Frame>(item->kind));
    if (!editable) {
        app.text_edit.editing_item.reset();
        app.text_edit.editor_rect.reset();
        return;
    }
    const bool grant_focus = std::exchange(app.text_edit.focus_editor, false);
    std::optional<TextEditorOutcome> outcome = text_editor_area(app, frame, canvas, grant_focus);
    if (!outcome) return;
    app.text_edit.editor_rect = outcome->rect;
    if (outcome->changed) mark_changed(app);
    if (outcome->commit) commit_note_edit(app);
}

void find_more_step(BoardApp& app, FrameContext& frame, const ScreenRect& canvas) {
    FindMore state = std::move(*app.find_more);
    app.find_more.reset();
    const FindMoreOutcome outcome = find_more_window(app, frame, canvas, state);
    if (outcome.open) app.find_more = std::move(state);
}

void search_bar_step(BoardApp& app, FrameContext& frame, const ScreenRect& canvas) {
    std::string query = std::move(*app.search_bar.search_query);
    app.search_bar.search_query.reset();
    const SearchBarOutcome outcome = search_bar(app, frame, canvas, query);
    if (outcome.open) app.search_bar.search_query = std::move(query);
}

void tags_step(BoardApp& app, FrameContext& frame) {
    if (app.selection.empty()) {
        app.tags_window.tags_open = false;
        return;
    }
    tags_window(app, frame);
}

void export_step(BoardApp& app, FrameContext& frame) {
    finish_export_window(app, export_png_window(app, frame, export_subject_text(app)));
}

// A switch waits while imports into the open board are under way (their files belong
// on it); the frame that takes the last one in opens the other board.
void switch_when_ready(BoardApp& app, FrameContext& frame, std::filesystem::path folder) {
    if (app.jobs_in_hand.switch_waits_for()) {
        app.switch_pending = std::move(folder);
        return;
    }
    app.switch_pending.reset();
    open_board(app, frame, folder);
}

void finish_boards_window(BoardApp& app, FrameContext& frame, BoardsWindowOutcome outcome) {
    if (outcome.open) {
        switch_when_ready(app, frame, std::move(*outcome.open));
        app.boards_window.boards_open = false;
    } else if (outcome.close_requested) {
        app.boards_window.boards_open = false;
    }
}

// The folder the dialog gave goes, in the frame it answers, where the button that
// opened the dialog would have sent it at once. A board folder opens whatever happened
// meanwhile: it names the board wanted. The export folder is the open board's, as the
// Export PNG window shows it (the window stays open across a board switch), so it is
// taken whether or not the window is still open, and the board is marked changed for
// it (closing the window marked it before). A folder to watch was asked for the board
// open then; once another board is open it is dropped, and the status says so.
void folder_dialog_step(BoardApp& app) {
    std::optional<PickedFolder> picked = take_folder_dialog_answer(app);
    if (!picked) return;
    switch (picked->purpose) {
        case FolderDialogPurpose::BoardFolder:
            // Opened at the frame's board switch, once the overlays of the board
            // painted in this frame are drawn.
            app.boards_window.boards_open = false;
            app.switch_pending = std::move(picked->folder);
            break;
        case FolderDialogPurpose::WatchFolder:
            if (picked->same_board) {
                start_watching_folder(app, picked->folder);
            } else {
                set_status(app, "Not watching " + folder_display_name(picked->folder) +
                                    ": it was chosen for a board that is no longer open");
            }
            break;
        case FolderDialogPurpose::ExportFolder:
            if (choose_export_folder(app, std::move(picked->folder))) mark_changed(app);
            break;
    }
}

void window_level_step(BoardApp& app, FrameContext& frame) {
    if (app.window_level_applied) return;
    frame.viewport.emplace_back(std::in_place_type<viewport::SetAlwaysOnTop>, viewport::SetAlwaysOnTop{app.board.window.always_on_top});
    app.window_level_applied = true;
}

}  // namespace

bool align_toolbar_visible(const BoardApp& app) {
    if (gesture_in_progress(app.gesture) || app.text_edit.editing_item || app.crop_item) return false;
    return organisable_count(app) >= 2;
}

std::string export_subject_text(const BoardApp& app) {
    if (!app.selection.empty()) return std::to_string(app.selection.size()) + " selected image(s)";
    return "all " + std::to_string(app.board.items.size()) + " images";
}

void start_export(BoardApp& app) {
    const Selection ids = app.selection.empty() ? all_item_ids(app.board.items) : app.selection;
    ExportJob job{app.board_dir / "images", export_folder(app), clone_selected_items(app.board.items, ids),
                  app.board.watermark};
    app.export_window.cancel_export = [cancel = job.cancel] { cancel.cancel(); };
    app.export_window.exporting = true;
    set_status(app, "Exporting\u2026");
    if (Status started = start_app_job<ExportResult>(
            app, JobKind::Export, app.export_window.export_channel, std::nullopt,
            [job = std::move(job)] { return export_png(job, std::chrono::system_clock::now()); },
            [](const JobFailure& failure) { return ExportResult(Error{failure.what}); });
        !started) {
        app.export_window.exporting = false;
        set_status(app, "Export failed: " + started.error());
    }
    app.export_window.export_open = false;
    mark_changed(app);
}

void app_update(BoardApp& app, FrameContext& frame) {
    const ScreenRect canvas = frame.area;
    app.repaint = frame.repaint;
    take_in_view_images(app, frame.textures, frame.repaint);                                   // 1
    take_in_imports(app, canvas);
    rederive_pinned_items(app.board);                                                          // 2
    canvas_step(app, frame, canvas);                                                           // 3
    keep_view_textures_in_budget(app);
    if (app.text_edit.editing_item) text_editor_step(app, frame, canvas);                      // 4
    if (app.find_more) find_more_step(app, frame, canvas);                                     // 5
    if (app.search_bar.search_query) search_bar_step(app, frame, canvas);                      // 6
    if (app.tags_window.tags_open) tags_step(app, frame);                                      // 7
    if (align_toolbar_visible(app)) {                                                          // 8
        align_toolbar(app, frame,
                      {canvas.center().x - kAlignToolbarLeftOfCentre, canvas.max.y - kAlignToolbarAboveBottom});
    }
    if (app.radial_menu.open) radial_menu(app, frame, canvas);                                 // 9
    if (app.folder_dialog.open_for) folder_dialog_step(app);                                   // 10
    if (app.export_window.export_open) export_step(app, frame);                                // 11
    std::optional<BoardsWindowOutcome> boards;
    if (app.boards_window.boards_open) boards = boards_window(app, frame);                     // 12
    // Before the board switch, so the overlays belong to the board the items are of.
    canvas_overlays_step(app, frame, canvas);                                                  // 13
    if (boards) {                                                                              // 14
        finish_boards_window(app, frame, std::move(*boards));
    } else if (app.switch_pending) {
        switch_when_ready(app, frame, *app.switch_pending);
    }
    // The windows and the editor have acted on Escape; the input it was typed into keeps its text.
    if (key_pressed_in_frame(frame.input, Key::Escape)) {
        release_text_input_on_escape();
        if (app.paste_cancel) app.paste_cancel->cancel();  // a paste waiting for the clipboard's owner
    }
    take_in_library_replies(app);                                                              // 15
    take_in_thumbnails(app, frame.textures);                                                   // 16
    take_in_export_reply(app);                                                                 // 17
    take_in_palette_replies(app);                                                              // 18
    if (app.board.watch) poll_watched_folder(app, frame);                                      // 19
    window_level_step(app, frame);                                                             // 20
    close_or_autosave(app, frame);                                                             // 21
    if (app.quitting) close_folder_dialog(app);
    give_back_memory_when_due(app, frame.repaint);
}

void BoardAppHost::start(const ScreenRect& area, const RepaintHandle& repaint) {
    request_view_textures_in(app_, area, repaint);
}

void BoardAppHost::update(FrameContext& frame) {
    app_update(app_, frame);
    if (app_.quitting && unsaved_) *unsaved_ = app_.unsaved_close;
}

}  // namespace plume
