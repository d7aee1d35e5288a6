#pragma once
// Notes and the start of a text edit: a Note's text or a Frame's title is edited in
// place by the floating text editor while `text_edit.editing_item` names the item.
// `commit_note_edit` (note_edit.h) ends the edit.

#include <cstdint>
#include <optional>

#include "app/core/board_app.h"
#include "base/geometry.h"
#include "board/records.h"

namespace plume {

// A new note: 260 board units wide and as high as an empty note's automatic height
// (23.4 + 24).
inline constexpr Vec2 kNewNoteSize{260.0f, 47.4f};

// Adds an empty note (colour 0) whose top-left corner lies under `point`, on top of
// the others and alone in the selection, and opens its editor focused. Takes the undo
// snapshot first and commits a running edit after the note is added. The board is
// marked changed by the commit that ends the new note's edit, not here. Returns the
// new note's id.
std::uint64_t add_note_at(BoardApp& app, ScreenPoint canvas_top_left, ScreenPoint point);

// Double-click on an item: commits a running edit, then, when the item exists and is
// a Note or a Frame, takes the undo snapshot, keeps a copy of its content for the
// commit and opens its editor focused. Returns whether an edit started (Image and
// Palette items, and missing ones, open nothing).
bool start_text_edit(BoardApp& app, std::uint64_t item_id);

// Opens the editor on an item the caller has just created and took the undo snapshot
// for (the frame around the selection): commits a running edit, then edits the item
// with no pre-edit copy, so the commit marks the board changed (and removes a note
// left empty together with that snapshot). Returns whether an edit started.
bool start_new_item_text_edit(BoardApp& app, std::uint64_t item_id);

// Where and how the editor is laid over an item.
struct TextEditorLayout {
    ScreenRect rect;           // the editor rectangle E
    float font_size = 0.0f;    // the input's proportional font size, at least 4
    Rgb text_color;            // opaque
    bool multiline = false;    // a note's text; a frame's title is single-line
    float desired_width = 0.0f;  // the input's width: at least 20
    bool operator==(const TextEditorLayout&) const = default;
};

// The editor over a Note (its body inset by 12·zoom, font 18·zoom, the note's text
// colour) or a Frame (inside its title bar, font 19·zoom, light gray); none for other
// kinds.
std::optional<TextEditorLayout> text_editor_layout(const Item& item, const View& view,
                                                   ScreenPoint canvas_top_left);

}  // namespace plume
