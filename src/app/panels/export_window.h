#pragma once
// The Export PNG window: the board's watermark and export folder, and the start of
// the export of the selection (or of the whole board). It edits the board's
// `watermark` and `export_dir` in place and asks for the export; the per-frame update
// starts it (start_export) and closes the window, marking the board changed so that
// the edits are saved.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/core/board_app.h"
#include "platform/application.h"

namespace plume {

struct ExportWindowOutcome {
    bool export_requested = false;  // Export, or Enter in the watermark text
    bool close_requested = false;   // Cancel, or Escape pressed in this frame
};

// The positions in the order the "watermark-position" combo lists them.
inline constexpr std::array<WatermarkPosition, 6> kWatermarkPositionMenu = {
    WatermarkPosition::BottomRight, WatermarkPosition::BottomLeft, WatermarkPosition::TopRight,
    WatermarkPosition::TopLeft,     WatermarkPosition::Center,     WatermarkPosition::Tiled};

// "Bottom right", "Top left", "Center", ...
std::string_view watermark_position_label(WatermarkPosition position);

// The opacity slider's value: the opacity in whole per cent, rounded half away from
// zero (0.333 gives 33, NaN gives 0). The window stores it back divided by 100.
int opacity_percent(float opacity);

// Where exports go: the board's `export_dir`, else "exports" in the board folder.
std::filesystem::path export_folder(const BoardApp& app);

// The folder picked for exports becomes the board's export folder, unless its name is
// not valid UTF-8, which board.json cannot hold: then the status "Can't export to {}:
// its name is not valid UTF-8" and nothing changes. True when taken.
bool choose_export_folder(BoardApp& app, std::filesystem::path folder);

// The window's contents. Sets `export_request` or `cancel`; edits the watermark and
// the export folder ("Change…" opens the folder dialog, whose folder the per-frame
// update hands to choose_export_folder in the frame it is picked; "Reset" clears the
// folder).
void export_window_body(const std::string& description, BoardApp& app, FrameContext& frame, bool& export_request,
                        bool& cancel);

// The window, centred on the program's window, fixed in place. `description` names
// what would be exported ("2 selected image(s)", "all 5 images").
ExportWindowOutcome export_png_window(BoardApp& app, FrameContext& frame, const std::string& description);

// After the window: a request while no export runs starts one (and closes the
// window); otherwise a close request closes it and marks the board changed. A request
// while an export runs leaves the window open.
void finish_export_window(BoardApp& app, const ExportWindowOutcome& outcome);

}  // namespace plume
