/*
 * Creates notes, opens the floating text editor on notes and frames, and lays that editor over the
 * item. Each opening path first ends a running edit through commit_note_edit, then stores the new
 * edit state with open_editor. start_text_edit stores a copy of the item's content, so the commit
 * can recognise an unchanged edit. A new item gets no copy, which makes the commit treat it as
 * new.
 */
#include "app/edit/notes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "app/edit/editing.h"
#include "app/edit/note_edit.h"
#include "app/edit/undo.h"
#include "app/geometry/item_geometry.h"
#include "board/look.h"
#include "export/note_text.h"

namespace plume {
namespace {

constexpr float kTitleInset = 10.0f;
constexpr float kTitleFontSize = 19.0f;
constexpr float kTitleLineFactor = 1.25f;  // a title line's height per point of font size
constexpr float kMinFontSize = 4.0f;
constexpr float kMinDesiredWidth = 20.0f;
constexpr Rgb kTitleTextColor{235, 235, 235};

// The editing fields the commit and the editor read are set together: the item, its pre-edit copy
// (none for a new item) and a request to focus the input.
void open_editor(BoardApp& app, std::uint64_t id, std::optional<NoteEditState> before) {
    app.text_edit.note_edit = std::move(before);
    app.text_edit.editing_item = id;
    app.text_edit.focus_editor = true;
}

bool is_text_item(const Item& item) {
    return std::holds_alternative<kind::Note>(item.kind) || std::holds_alternative<kind::Frame>(item.kind);
}

}  // namespace

std::uint64_t add_note_at(BoardApp& app, ScreenPoint canvas_top_left, ScreenPoint point) {
    push_undo_snapshot(app);
    Item note;
    note.id = app.board.next_id++;
    const View& view = app.board.view;
    // Screen to board: subtract the canvas corner and the view offset, then divide by zoom. The
    // arithmetic runs in double and is saturated, so zoom 0 still gives a finite position. Point
    // (300, 200), corner (100, 50), offset (0, 50) and zoom 2 give (100, 50).
    note.pos = {saturate_to_finite((double(point.x) - canvas_top_left.x - view.offset.x) / view.zoom),
                saturate_to_finite((double(point.y) - canvas_top_left.y - view.offset.y) / view.zoom)};
    note.size = kNewNoteSize;
    note.kind = kind::Note{};
    const std::uint64_t id = note.id;
    app.board.items.push_back(std::move(note));
    app.selection = {id};
    // The earlier edit is ended here, before open_editor overwrites the editing fields with the
    // new note's.
    commit_note_edit(app);
    open_editor(app, id, std::nullopt);
    return id;
}

bool start_text_edit(BoardApp& app, std::uint64_t item_id) {
    commit_note_edit(app);  // may remove an empty new note, so the item is looked up after
    const Item* item = find_item(app.board, item_id);
    if (!item || !is_text_item(*item)) return false;
    NoteEditState before;
    if (const auto* note = std::get_if<kind::Note>(&item->kind)) {
        before.before = *note;
    } else {
        before.before = std::get<kind::Frame>(item->kind);
    }
    // The snapshot is taken after the commit, so it holds the board as that commit left it.
    push_undo_snapshot(app);
    open_editor(app, item_id, std::move(before));
    return true;
}

bool start_new_item_text_edit(BoardApp& app, std::uint64_t item_id) {
    commit_note_edit(app);
    const Item* item = find_item(app.board, item_id);
    if (!item || !is_text_item(*item)) return false;
    open_editor(app, item_id, std::nullopt);
    return true;
}

std::optional<TextEditorLayout> text_editor_layout(const Item& item, const View& view,
                                                   ScreenPoint canvas_top_left) {
    const ScreenRect r = item_screen_rect(item, view, canvas_top_left);
    const float z = view.zoom;
    TextEditorLayout layout;
    float font_size = 0.0f;
    if (const auto* note = std::get_if<kind::Note>(&item.kind)) {
        const float inset = kNoteInset * z;
        layout.rect = {{r.min.x + inset, r.min.y + inset}, {r.max.x - inset, r.max.y - inset}};
        font_size = kNoteTextSize * z;
        layout.text_color = note_colors_of(note->color).text;
        layout.multiline = true;
    } else if (std::holds_alternative<kind::Frame>(item.kind)) {
        // The bar is no taller than the frame itself on screen. d is half the height left once one
        // title line (1.25 × font size, 23.75 at zoom 1) is taken from the bar. It is never
        // negative, so the line sits vertically centred.
        const float bar = std::min(kFrameTitleBarHeight * z, r.height());
        font_size = kTitleFontSize * z;
        const float d = std::max(0.0f, (bar - kTitleLineFactor * font_size) / 2.0f);
        const float inset = kTitleInset * z;
        layout.rect = {{r.min.x + inset, r.min.y + d}, {r.max.x - inset, r.min.y + bar - d}};
        layout.text_color = kTitleTextColor;
        layout.multiline = false;
    } else {
        return std::nullopt;
    }
    // std::max returns its first argument for NaN; a NaN size is thus never passed on.
    layout.font_size = std::max(kMinFontSize, font_size);
    // Even a tiny or inverted rectangle gives the input a width of at least 20.
    layout.desired_width = std::max(kMinDesiredWidth, layout.rect.width());
    return layout;
}

}  // namespace plume
