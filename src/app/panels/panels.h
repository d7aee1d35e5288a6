#pragma once
// The windows, bars and areas the frame hosts after the canvas. Each draws itself and
// returns what the user asked for; the frame carries the requests out right after it,
// so no window acts on the board while it draws.
//
// Until each of them is built (text editor, Find more, search bar, Tags, align toolbar,
// radial menu, Export PNG, Boards, the watched folder's polling), its body shows
// nothing and asks for nothing.

#include <filesystem>
#include <optional>
#include <string>

#include "app/core/board_app.h"
#include "platform/application.h"

namespace plume {

// The note or frame-title editor over the edited item.
struct TextEditorOutcome {
    ScreenRect rect;      // where the editor was drawn
    bool changed = false; // the text changed in this frame
    bool commit = false;  // the editor lost the focus: end the edit
};
std::optional<TextEditorOutcome> text_editor_area(BoardApp& app, Frame& frame, const ScreenRect& canvas,
                                                  bool grant_focus);

// The Find more window, with its state taken out of BoardApp while it draws.
struct FindMoreOutcome {
    bool open = true;
};
FindMoreOutcome find_more_window(BoardApp& app, Frame& frame, const ScreenRect& canvas, FindMore& state);

// The search bar, with its query taken out of BoardApp while it draws.
struct SearchBarOutcome {
    bool open = true;
};
SearchBarOutcome search_bar(BoardApp& app, Frame& frame, const ScreenRect& canvas, std::string& query);

void tags_window(BoardApp& app, Frame& frame);

// Anchored with its top-left corner at (canvas centre x - 250, canvas bottom - 64).
void align_toolbar(BoardApp& app, Frame& frame, ScreenPoint top_left);

void radial_menu(BoardApp& app, Frame& frame, const ScreenRect& canvas);

struct ExportWindowOutcome {
    bool export_requested = false;
    bool close_requested = false;  // Cancel, or Escape pressed in this frame
};
// `subject` names what would be exported ("2 selected image(s)", "all 5 images").
ExportWindowOutcome export_png_window(BoardApp& app, Frame& frame, const std::string& subject);

struct BoardsWindowOutcome {
    std::optional<std::filesystem::path> open;  // a board folder to switch to
    bool close_requested = false;
};
BoardsWindowOutcome boards_window(BoardApp& app, Frame& frame);

// Lists the watched folder and imports what became ready.
void poll_watched_folder(BoardApp& app, Frame& frame);

}  // namespace plume
