#pragma once
// The Tags window: the tags of the selected items as chips that remove them, an input
// that adds one, and the board's other tags as suggestions. It acts on the board only
// after it is drawn, through the requests of its body.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/board_app.h"
#include "app/organize/tags.h"
#include "platform/application.h"

namespace plume {

// What the window shows, made fresh in every frame it is open.
struct TagsWindowView {
    std::size_t selected = 0;                 // m: the number of selected items
    std::vector<SelectionTag> selection_tags;  // in first-seen order
    std::vector<std::string> suggestions;      // at most 16
};

// What the body asks of the frame; carried out after the window.
struct TagsWindowRequests {
    std::vector<std::string> typed;     // ended by Enter in the input, in order; normalised when applied
    std::optional<std::string> add;     // as suggested; normalised when applied
    std::optional<std::string> remove;  // as shown
    bool close = false;                 // Escape in this frame, unless the input took Enter
};

TagsWindowView tags_window_view(const BoardApp& app);

// The window's contents: chips, input, suggestions. `state` holds the input and its
// focus request. With `fonts` the input keeps characters beyond 16 bits.
void tags_window_body(const TagsWindowView& view, TagsWindowState& state, const FrameInput& input,
                      TagsWindowRequests& requests, UiFonts* fonts = nullptr);

// The window "Tags · {} selected" anchored at the top centre of the program's window,
// then its requests: each typed tag and the add request (one undo snapshot each, even
// when every item already has the tag), the remove request, and closing.
void tags_window(BoardApp& app, FrameContext& frame);

// For rows of buttons that wrap: places the next button of `width` points after the
// previous one on its line, or at the start of a new line when it would end more than
// `limit` points right of `row_left`. Call before every button but the first.
void wrap_row_before(float width, float row_left, float limit);

// The width of a button showing `label` whole with the current frame padding.
float button_width(const char* label);

// A button (a small one when `small`) that shows `text` whole. The toolkit reads "##"
// in a label as the start of a hidden id (and "###" as an id of its own), which would
// cut a user's folder name or tag short; here the id is the hash of every byte of
// `text` under the current id stack, and the text is drawn as it stands. True when
// clicked.
bool text_button(std::string_view text, bool small = false);

// True when a press of `key` is among the frame's events, from the event `from` on.
bool key_pressed_in_frame(const FrameInput& input, Key key, std::size_t from = 0);

}  // namespace plume
