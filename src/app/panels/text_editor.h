#pragma once
// The note or frame-title editor: one text input floating over the edited item, in the
// item's place, font and text colour, editing the item's text in place.

#include <optional>

#include "app/core/board_app.h"
#include "platform/application.h"

namespace plume {

struct TextEditorOutcome {
    ScreenRect rect;       // the editor rectangle united with the input's own rectangle
    bool changed = false;  // the text changed in this frame
    bool commit = false;   // the input lost the keyboard focus: end the edit
};

// Shows the floating area "plumedeck-text-editor" over the item of `editing_item`: a
// multi-line input for a Note's text, a single-line one for a Frame's title. With
// `grant_focus` (the one-shot request, already cleared by the caller) the input takes
// the keyboard focus in this frame, with the frame's typing from
// `editor_events_from` on, a frame title is selected whole, and the editor does not
// close in this frame. In any other frame an input without the keyboard focus (a click
// elsewhere, Escape, Enter in a title, or the window losing the focus) asks for the
// commit. Nothing is shown, and none returned, when the item is missing or is neither
// a Note nor a Frame. Escape, which the toolkit never sees, ends the edit keeping the
// typed text.
std::optional<TextEditorOutcome> text_editor_area(BoardApp& app, FrameContext& frame, const ScreenRect& canvas,
                                                  bool grant_focus);

}  // namespace plume
