// The hosted windows not built yet: each is called at its place in the frame and does
// nothing. Nothing here pretends to work.
#include "app/panels/panels.h"

namespace plume {

std::optional<TextEditorOutcome> text_editor_area(BoardApp&, Frame&, const ScreenRect&, bool) { return std::nullopt; }

FindMoreOutcome find_more_window(BoardApp&, Frame&, const ScreenRect&, FindMore&) { return {}; }

SearchBarOutcome search_bar(BoardApp&, Frame&, const ScreenRect&, std::string&) { return {}; }

void tags_window(BoardApp&, Frame&) {}

void align_toolbar(BoardApp&, Frame&, ScreenPoint) {}

void radial_menu(BoardApp&, Frame&, const ScreenRect&) {}

ExportWindowOutcome export_png_window(BoardApp&, Frame&, const std::string&) { return {}; }

BoardsWindowOutcome boards_window(BoardApp&, Frame&) { return {}; }

void poll_watched_folder(BoardApp&, Frame&) {}

}  // namespace plume
