#pragma once
// The Find more window: images from the user's other boards that resemble the
// selected one, ranked by value structure or by colours, copied onto this board with
// a click; and a web image search for the same subject with a suggested colour.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/core/board_app.h"
#include "app/organize/find_more_rules.h"
#include "platform/application.h"

namespace plume {

// Opens the Find more window for the first selected image in board order, in `mode`:
// a new state in Scanning with its web subject, and a library scan (in every mode).
// Without a selected image: the status "Select an image to find more like it", and
// nothing else changes.
void open_find_more(BoardApp& app, FindMoreMode mode);

// The Find more window, with its state taken out of BoardApp while it draws. A click
// on a result is carried out before it returns: the image is copied beside the
// source item. `open` is false when its close button was pressed.
struct FindMoreOutcome {
    bool open = true;
};
FindMoreOutcome find_more_window(BoardApp& app, FrameContext& frame, const ScreenRect& canvas, FindMore& state);

// The window's body; changes the mode, subject and colour filter in place and may set
// `copy_request` to the image path of a clicked result.
void find_more_window_body(FindMore& state, std::optional<std::filesystem::path>& copy_request, BoardApp& app,
                           FrameContext& frame);

// The grid of the first 30 ranked matches, three a row.
void find_more_results_grid(const std::vector<const SimilarMatch*>& ranked, BoardApp& app, const RepaintHandle& repaint,
                            std::optional<std::filesystem::path>& copy_request, FindMoreMode mode);

// The thumbnail of an image path when it is loaded; starts its job the first time the
// path is asked for. A path whose thumbnail failed is never tried again.
const Texture* request_thumbnail(BoardApp& app, const RepaintHandle& repaint, const std::string& path);

// Where a copied image is placed: beside the source item on its right (its screen
// rectangle's right edge plus 0.6 widths, at mid height), or the canvas centre when
// the source item is gone.
ScreenPoint find_more_copy_point(const BoardApp& app, const ScreenRect& canvas, std::uint64_t source_item);

// Reads the file and imports it at find_more_copy_point; "Can't read {}" when the file
// cannot be read.
void copy_find_more_match(BoardApp& app, const ScreenRect& canvas, std::uint64_t source_item,
                          const std::filesystem::path& image);

}  // namespace plume
