#pragma once
// Gathers the window's input callbacks into the records of the next frame. Knows
// nothing of the window system: the window layer translates its events first.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/input.h"

namespace plume {

class InputCollector {
public:
    void key(const KeyEvent& event);
    void text(std::string utf8);
    void paste(std::string text);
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
    // The frame ends after the events so far (a paste was just read): events that
    // arrive later go to the frame after it, so that they are taken as they would be
    // once the paste is done.
    void end_frame_here();

    // True when anything arrived since the last take(): a frame is due.
    bool has_pending() const { return pending_; }

    // The input of the frame about to run. Events, movement, scroll and drops start
    // afresh; the pointer, button, modifier and focus states carry over. Events beyond
    // an end of frame stay for the next take(), and keep a frame due.
    FrameInput take();

private:
    FrameInput next_;
    // Where frames end: the event count of next_ there, ascending, and the modifiers
    // held at that point (the frame's state at its end).
    struct FrameEnd {
        std::size_t events = 0;
        Modifiers modifiers;
    };
    std::vector<FrameEnd> frame_ends_;
    bool pending_ = false;
};

}  // namespace plume
