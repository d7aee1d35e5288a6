/*
 * Builds the Boards window and the path helpers it uses to name, compare and choose board and
 * watch folders. boards_window computes the canonical current folder once per frame and passes it
 * to the body. The body draws three sections: new board, recent boards and watched folder. Rows
 * never switch boards themselves. They write the chosen folder into a request that comes back in
 * the outcome, while the folder buttons only open the folder dialog and the watch buttons act on
 * the app directly.
 */
#include "app/panels/boards_window.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <system_error>

#include "app/panels/dialog_window.h"
#include "app/panels/folder_dialog.h"
#include "app/panels/tags_window.h"
#include "app/panels/text_input.h"
#include "app/watch/watch.h"
#include "base/text.h"
#include "board/user_folders.h"
#include "platform/imgui_setup.h"

namespace plume {
namespace {

namespace fs = std::filesystem;

// Scans this frame's raw key events rather than ImGui's key state. It is true whenever a press of
// `key` arrived in this frame, whichever widget had focus.
bool pressed_in_frame(const FrameInput& input, Key key) {
    for (const InputEvent& event : input.events) {
        if (const auto* k = std::get_if<KeyEvent>(&event); k && k->pressed && k->key == key) return true;
    }
    return false;
}

// The components that name something: "a//b/./c/" gives a, b, c.
std::vector<fs::path> meaningful_components(const fs::path& path) {
    std::vector<fs::path> parts;
    // Iteration yields the root directory as one element and an empty element for a trailing
    // separator. For "/a/./b/" this keeps "/", "a" and "b".
    for (const fs::path& part : path) {
        if (part.empty() || part == ".") continue;
        parts.push_back(part);
    }
    return parts;
}

// Draws in opaque white, brighter than the normal text colour, to set headings apart from weak
// labels.
void strong_label(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 255, 255, 255));
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
}

void weak_label(const std::string& text) { ImGui::TextDisabled("%s", text.c_str()); }

// Lists every recent board except the open one as a button that requests that folder.
void recent_rows(const fs::path& current, BoardApp& app, std::optional<fs::path>& request) {
    const std::vector<fs::path> others = other_recent_boards(app.boards_window.recent_boards, current);
    if (others.empty()) {
        weak_label("No other boards yet");
        return;
    }
    for (std::size_t i = 0; i < others.size(); ++i) {
        // Two folders can share a display name, such as two folders both called "refs", so the
        // index keeps their button IDs apart. The tooltip shows the full path to tell them apart.
        ImGui::PushID(int(i));
        if (text_button(folder_display_name(others[i]))) request = others[i];
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", others[i].string().c_str());
        ImGui::PopID();
    }
}

}  // namespace

// canonical needs the folder to exist and resolves links and "..". On any error, such as a deleted
// folder, the stored path comes back unchanged.
fs::path current_board_folder(const fs::path& board_dir) {
    std::error_code ec;
    fs::path canonical = fs::canonical(board_dir, ec);
    return ec ? board_dir : canonical;
}

// Purely lexical and never touches the disk. "/x/./y/" matches "/x//y", but "/x/y" does not match
// "/x/Y" or "/x/z/../y".
bool same_folder_path(const fs::path& a, const fs::path& b) {
    return a.is_absolute() == b.is_absolute() && meaningful_components(a) == meaningful_components(b);
}

// Keeps the order of `recent` and drops every entry naming the current folder, duplicates
// included.
std::vector<fs::path> other_recent_boards(std::span<const fs::path> recent, const fs::path& current) {
    std::vector<fs::path> others;
    for (const fs::path& entry : recent) {
        if (!same_folder_path(entry, current)) others.push_back(entry);
    }
    return others;
}

// The folder's existence is not checked here, so Create can request a folder that does not exist
// yet.
std::optional<fs::path> new_board_folder(std::string_view name) {
    std::optional<std::string> slug = board_name_slug(name);
    if (!slug) return std::nullopt;
    return boards_root_dir() / fs::path(*slug);
}

// The error_code overload never throws: a path that cannot be checked counts as no folder. A
// relative path is resolved against the working directory.
std::optional<fs::path> pasted_watch_folder(std::string_view input) {
    const std::string_view trimmed = trim_white_space(input);
    if (trimmed.empty()) return std::nullopt;
    // The path is checked on every frame while the window shows, so Watch turns on as soon as the
    // typed text names a folder.
    fs::path folder{std::string(trimmed)};
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return std::nullopt;
    return folder;
}

void boards_window_new_board_row(BoardApp& app, FrameContext& frame, std::optional<fs::path>& request) {
    std::string& name = app.boards_window.new_board_name;
    ImGui::SetNextItemWidth(220);
    input_text_keeping_characters("##new-board-name", "Name, e.g. Character refs", name, frame.input, frame.fonts);
    // Enter counts only when this field lost focus in this frame, so Enter pressed in another
    // field creates nothing.
    const bool entered = ImGui::IsItemDeactivated() && pressed_in_frame(frame.input, Key::Enter);
    const std::optional<fs::path> folder = new_board_folder(name);
    ImGui::SameLine();
    begin_disabled_look(!folder);
    const bool clicked = ImGui::Button("Create");
    end_disabled_look();
    // A click while the button only looks disabled is still seen, but without a folder nothing is
    // requested.
    if (folder && (clicked || entered)) request = *folder;
}

void watch_folder_picker_row(BoardApp& app, FrameContext& frame) {
    if (ImGui::Button("Choose folder\u2026")) {
        ask_for_folder(app, FolderDialogPurpose::WatchFolder, {"Folder to watch", std::nullopt}, frame.repaint);
    }
    ImGui::SameLine();
    std::string& input = app.boards_window.watch_path_input;
    ImGui::SetNextItemWidth(170);
    input_text_keeping_characters("##watch-path", "or paste a folder path", input, frame.input, frame.fonts);
    const std::optional<fs::path> pasted = pasted_watch_folder(input);
    ImGui::SameLine();
    begin_disabled_look(!pasted);
    const bool clicked = ImGui::Button("Watch");
    end_disabled_look();
    // The field is cleared before watching starts, so it shows empty in the next frame.
    if (pasted && clicked) {
        input.clear();
        start_watching_folder(app, *pasted);
    }
}

// Draws nothing while no folder is watched. With three skipped files, the first button reads "Add
// the 3 already there".
void watch_status_row(BoardApp& app) {
    if (!app.board.watch) return;
    const std::size_t skipped = app.board.watch->skipped.size();
    if (skipped > 0) {
        if (ImGui::Button(("Add the " + std::to_string(skipped) + " already there").c_str())) {
            import_files_already_there(app);
        }
        ImGui::SameLine();
    }
    if (ImGui::Button("Stop watching")) stop_watching(app);
}

void boards_window_body(const fs::path& current, BoardApp& app, FrameContext& frame, std::optional<fs::path>& request,
                        bool& close) {
    strong_label(folder_display_name(current));
    weak_label(current.string());
    ImGui::Separator();

    ImGui::TextUnformatted("New board");
    boards_window_new_board_row(app, frame, request);
    if (ImGui::Button("Open or create in a folder\u2026")) {
        ask_for_folder(app, FolderDialogPurpose::BoardFolder, {"Board folder", std::nullopt}, frame.repaint);
    }
    ImGui::Separator();

    ImGui::TextUnformatted("Recent");
    recent_rows(current, app, request);
    ImGui::Separator();

    ImGui::TextUnformatted("Watch a folder");
    if (!app.board.watch) {
        weak_label("New images saved there (screenshots, renders) appear on this board.");
        watch_folder_picker_row(app, frame);
    } else {
        strong_label("Watching " + app.board.watch->path.string());
        // The error line appears under the watched path only while the watch reports a read error.
        if (app.watch.watch_error) {
            ImGui::TextColored(ImVec4(1.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f), "Can't read it: %s",
                               app.watch.watch_error->c_str());
        }
        watch_status_row(app);
    }

    ImGui::Dummy(ImVec2(0, 6));
    // `close` is the same flag that Escape set, so either one closes the window.
    if (ImGui::Button("Close")) close = true;
}

BoardsWindowOutcome boards_window(BoardApp& app, FrameContext& frame) {
    BoardsWindowOutcome outcome;
    // Escape is checked before the window is drawn, so it requests closing even when Begin returns
    // false.
    outcome.close_requested = pressed_in_frame(frame.input, Key::Escape);
    const fs::path current = current_board_folder(app.board_dir);
    if (begin_dialog_window("Boards", frame.area)) {
        boards_window_body(current, app, frame, outcome.open, outcome.close_requested);
    }
    ImGui::End();
    return outcome;
}

}  // namespace plume
