#pragma once
// The note or frame-title editor floating over the edited item.
// Not built yet: drawn at its place in the frame, it shows nothing and asks for nothing.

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
std::optional<TextEditorOutcome> text_editor_area(BoardApp& app, FrameContext& frame, const ScreenRect& canvas,
                                                  bool grant_focus);

}  // namespace plume
