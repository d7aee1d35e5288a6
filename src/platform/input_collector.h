#pragma once
// Gathers the window's input callbacks into the records of the next frame. Knows
// nothing of the window system: the window layer translates its events first.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/input.h"

namespace plume {

// The paste shortcut: Ctrl+V, or Shift+Insert.
bool is_paste_shortcut(const KeyEvent& event);

// A shortcut's key, pressed with Ctrl (the paste shortcut among them), ends its frame:
// the toolkit's widgets read the modifiers of the frame, not of the key, and the
// modifier often goes up before the key does (xdotool lets go of the keys in the order
// it pressed them, and so do quick hands). Taken in a frame with what came after it,
// Ctrl+C would reach a text input as a plain C.
bool ends_its_frame(const KeyEvent& event);

// The frames the collector hands out show the toolkit what it can take from per-frame
// key states, one state per key and frame, characters typed before keys:
// - A key pressed again goes to a frame after one that shows it up: a key held or
//   pressed in a frame is down for that whole frame, so a second press in the same or
//   the next frame would not be a press at all (two quick Enters would make one line).
//   A frame with no events stands between when no other frame would show it up.
// - A key press that types no text (Enter, Backspace, an arrow) is the last key or
//   text of its frame: the toolkit's text inputs take a frame's typed characters
//   before its keys, and act on one such key per frame.
class InputCollector {
public:
    // `pasted` is the clipboard's text read for the paste shortcut; it goes in the key's
    // frame, as a paste event, when there is some.
    void key(const KeyEvent& event, std::string pasted = {});
    void text(std::string utf8);
    void button(PointerButton button, bool pressed, Modifiers modifiers);
    void pointer_moved(ScreenPoint pos);
    void pointer_left();
    void scroll(ScreenPoint points);
    void files_dropped(std::vector<std::filesystem::path> paths);
    void focus_changed(bool focused);
    void modifiers_changed(Modifiers modifiers);
    void close_requested();
    // Something other than input needs a frame (the window was exposed or resized).
    void redraw_needed();
    // The frame ends after the events so far (a shortcut was pressed, a paste was
    // read, a key follows a click): events that arrive later go to the frame after it,
    // so that they are taken as they would be once what came before is done.
    void end_frame_here();

    // True when anything arrived since the last take(): a frame is due.
    bool has_pending() const { return pending_; }

    // The input of the frame about to run. Events, movement, scroll and drops start
    // afresh; the pointer, button, modifier and focus states carry over. Events beyond
    // an end of frame stay for the next take(), and keep a frame due.
    FrameInput take();

private:
    FrameInput next_;
    // Where frames end: the event count of next_ there, ascending, and the state at
    // that point (the frame's state at its end).
    struct FrameEnd {
        std::size_t events = 0;
        Modifiers modifiers;
        std::optional<ScreenPoint> pointer;
        ScreenPoint pointer_delta;  // since the frame before
        std::array<bool, kPointerButtonCount> buttons_down{};
    };
    std::vector<FrameEnd> frame_ends_;
    // Ends the frame being gathered (the events after the last end) there; with
    // `even_empty`, also when nothing was gathered since, making a frame of no events.
    void close_frame(bool even_empty);
    // The frame being gathered is done: the keys it shows become the frame before's.
    void gather_next_frame();
    // The frame being gathered holds a key press that typed no text; with `own_text`
    // the event about to come is text, the typing of a press just before it.
    bool gathered_press_without_text(bool own_text) const;
    // Per key: held after the events so far, pressed in the frame being gathered, and
    // down (held or pressed) in the frame before that one, as the toolkit sees it.
    using KeyStates = std::array<bool, std::size_t(Key::Count)>;
    KeyStates held_{};
    KeyStates pressed_in_frame_{};
    KeyStates shown_in_frame_before_{};
    // A button went down or up since the last end of frame: a key or text after it
    // starts a frame of its own. The canvas takes a frame's keys before its pointer
    // gesture, so a Delete right after the release that ends a box selection would
    // otherwise come before the selection it is meant for.
    bool button_since_frame_end_ = false;
    bool pending_ = false;
};

}  // namespace plume
