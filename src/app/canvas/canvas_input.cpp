// The canvas input pass. Its steps run in this order: dropped files, the key and paste
// events (unless a widget holds the keyboard focus), the paste, wheel zoom, and the
// pointer's presses, gestures, releases and double-clicks.
#include "app/canvas/canvas.h"

#include <optional>

#include "app/canvas/keyboard.h"
#include "app/canvas/pointer.h"
#include "app/edit/import.h"

namespace plume {

void handle_board_input(BoardApp& app, FrameContext& frame, const ScreenRect& canvas) {
    import_dropped_files(app, frame, canvas);
    std::optional<PasteRequest> paste;
    // An editor asked for in an earlier frame (the radial menu's note) takes this
    // frame's keys as the editor step grants it the focus.
    if (!widget_has_keyboard_focus() && !app.text_edit.focus_editor) paste = scan_canvas_events(app, frame, canvas);
    if (paste) paste_from_clipboard(app, canvas, command_point(frame.input, canvas), paste->text);
    pointer_zoom_step(app, frame, canvas);
    pointer_gesture_step(app, frame, canvas);
}

}  // namespace plume
