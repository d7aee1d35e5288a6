#pragma once
// The Export PNG window.
// Not built yet: drawn at its place in the frame, it shows nothing and asks for nothing.

#include <filesystem>
#include <optional>
#include <string>

#include "app/core/board_app.h"
#include "platform/application.h"

namespace plume {

struct ExportWindowOutcome {
    bool export_requested = false;
    bool close_requested = false;  // Cancel, or Escape pressed in this frame
};
// `subject` names what would be exported ("2 selected image(s)", "all 5 images").
ExportWindowOutcome export_png_window(BoardApp& app, FrameContext& frame, const std::string& subject);

}  // namespace plume
