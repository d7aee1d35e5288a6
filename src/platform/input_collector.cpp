/*
 * Gathers the window's callbacks into one FrameInput (next_) and marks frame ends inside it, so
 * each take returns the events up to the first mark, with the states of that moment, and carries
 * the rest over. A mark falls after a command shortcut or paste, before a key or text that follows
 * a button, before a second press of the same key, and before a press when an earlier gathered
 * press brought no text. pending_ tells whether anything awaits a frame.
 */
#include "platform/input_collector.h"

#include <iterator>
#include <utility>

namespace plume {

bool is_paste_shortcut(const KeyEvent& event) {
    if (!event.pressed) return false;
    const Modifiers& m = event.modifiers;
    // Shift+Insert counts only without Ctrl and Alt.
    return (event.key == Key::V && m.command()) || (event.key == Key::Insert && m.shift && !m.ctrl && !m.alt);
}

bool ends_its_frame(const KeyEvent& event) {
    return event.pressed && (event.modifiers.command() || is_paste_shortcut(event));
}

void InputCollector::key(const KeyEvent& event, std::string pasted) {
    // A key or text never shares a frame with a button event gathered before it.
    if (button_since_frame_end_) end_frame_here();
    const std::size_t k = std::size_t(event.key);
    const bool known = k < held_.size();
    if (event.pressed) {
        if (gathered_press_without_text(false)) end_frame_here();
        // A key pressed anew while it shows held (its release was missed) shows
        // nothing new in any frame.
        if (known && !event.repeat && !held_[k]) {
            // The same key pressed twice in one frame ends the frame before the second press, so
            // each press is seen.
            if (pressed_in_frame_[k]) end_frame_here();
            // When the previous frame showed the key, an empty frame is recorded if need be, so
            // one frame shows the key up between its presses.
            if (shown_in_frame_before_[k]) close_frame(true);
        }
    }
    if (known) {
        held_[k] = event.pressed;
        if (event.pressed) pressed_in_frame_[k] = true;
    }
    next_.events.emplace_back(std::in_place_type<KeyEvent>, event);
    next_.modifiers = event.modifiers;
    pending_ = true;
    if (!pasted.empty()) next_.events.emplace_back(std::in_place_type<PasteEvent>, PasteEvent{std::move(pasted)});
    // The shortcut closes its frame, so later events are handled after it.
    if (ends_its_frame(event)) end_frame_here();
}

void InputCollector::text(std::string utf8) {
    if (utf8.empty()) return;
    if (button_since_frame_end_) end_frame_here();
    if (gathered_press_without_text(true)) end_frame_here();
    next_.events.emplace_back(std::in_place_type<TextEvent>, TextEvent{std::move(utf8)});
    pending_ = true;
}

void InputCollector::button(PointerButton button, bool pressed, Modifiers modifiers) {
    // The pointer's last position, or the origin while it is outside the window.
    next_.events.push_back(PointerButtonEvent{button, pressed, next_.pointer.value_or(ScreenPoint{}), modifiers});
    next_.buttons_down[std::size_t(button)] = pressed;
    next_.modifiers = modifiers;
    button_since_frame_end_ = true;
    pending_ = true;
}

void InputCollector::pointer_moved(ScreenPoint pos) {
    if (next_.pointer) next_.pointer_delta = next_.pointer_delta + (pos - *next_.pointer);
    next_.pointer = pos;
    pending_ = true;
}

void InputCollector::pointer_left() {
    next_.pointer.reset();
    pending_ = true;
}

void InputCollector::scroll(ScreenPoint points) {
    next_.scroll = next_.scroll + points;
    pending_ = true;
}

void InputCollector::files_dropped(std::vector<std::filesystem::path> paths) {
    for (auto& p : paths) next_.dropped_files.push_back(std::move(p));
    pending_ = true;
}

void InputCollector::focus_changed(bool focused) {
    next_.focused = focused;
    pending_ = true;
}

void InputCollector::modifiers_changed(Modifiers modifiers) {
    if (next_.modifiers == modifiers) return;
    next_.modifiers = modifiers;
    pending_ = true;
}

void InputCollector::close_requested() {
    next_.close_requested = true;
    pending_ = true;
}

void InputCollector::redraw_needed() { pending_ = true; }

void InputCollector::end_frame_here() { close_frame(false); }

void InputCollector::close_frame(bool even_empty) {
    button_since_frame_end_ = false;
    const std::size_t count = next_.events.size();
    const std::size_t gathered_from = frame_ends_.empty() ? 0 : frame_ends_.back().events;
    // With no event since the last mark, no frame end is recorded unless even_empty asks for one.
    if (!even_empty && count == gathered_from) return;
    frame_ends_.push_back(FrameEnd{count, next_.modifiers, next_.pointer, next_.pointer_delta, next_.buttons_down});
    gather_next_frame();
    pending_ = true;
}

void InputCollector::gather_next_frame() {
    // Keys held or pressed in the frame just closed, read by key to decide on an empty frame.
    for (std::size_t k = 0; k < held_.size(); ++k) shown_in_frame_before_[k] = held_[k] || pressed_in_frame_[k];
    pressed_in_frame_ = {};
}

bool InputCollector::gathered_press_without_text(bool own_text) const {
    const std::vector<InputEvent>& events = next_.events;
    for (std::size_t i = frame_ends_.empty() ? 0 : frame_ends_.back().events; i < events.size(); ++i) {
        const auto* key = std::get_if<KeyEvent>(&events[i]);
        if (!key || !key->pressed) continue;
        // A press counts as typed when text follows it; for the last event own_text decides: true
        // from text, which is about to add text, false from key.
        const bool typed = i + 1 < events.size() ? std::holds_alternative<TextEvent>(events[i + 1]) : own_text;
        if (!typed) return true;
    }
    return false;
}

FrameInput InputCollector::take() {
    FrameInput frame = std::move(next_);
    next_ = FrameInput{};
    // The states as they are now, whatever this frame shows.
    next_.modifiers = frame.modifiers;
    next_.pointer = frame.pointer;
    next_.buttons_down = frame.buttons_down;
    next_.focused = frame.focused;
    next_.hovered_files = frame.hovered_files;
    if (!frame_ends_.empty()) {
        const FrameEnd end = frame_ends_.front();
        frame_ends_.erase(frame_ends_.begin());
        frame.modifiers = end.modifiers;
        frame.pointer = end.pointer;
        frame.buttons_down = end.buttons_down;
        // The movement after the end belongs to the frames after it.
        next_.pointer_delta = frame.pointer_delta - end.pointer_delta;
        frame.pointer_delta = end.pointer_delta;
        for (FrameEnd& e : frame_ends_) {
            // Later marks are shifted to count from the start of the carried-over events.
            e.events -= end.events;
            e.pointer_delta = e.pointer_delta - end.pointer_delta;
        }
        if (end.events < frame.events.size()) {
            next_.events.assign(std::make_move_iterator(frame.events.begin() + std::ptrdiff_t(end.events)),
                                std::make_move_iterator(frame.events.end()));
            frame.events.resize(end.events);
        }
    } else {
        // The frame gathered is taken whole: the next one gathered comes after it.
        button_since_frame_end_ = false;
        gather_next_frame();
    }
    // Still pending only when events or movement were carried over.
    pending_ = !next_.events.empty() || next_.pointer_delta.x != 0 || next_.pointer_delta.y != 0;
    return frame;
}

}  // namespace plume
