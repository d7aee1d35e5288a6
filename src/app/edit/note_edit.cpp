/*
 * Ends a running text edit and settles what the undo stack keeps for it. The editing fields are
 * cleared first, and the pre-edit copy is compared with the item as it now stands. No copy means
 * the item was new, so a blank one is removed with its creation snapshot. An unchanged edit drops
 * its snapshot, and a note edited down to blank is removed.
 */
#include "app/edit/note_edit.h"

#include <algorithm>
#include <utility>

#include "base/text.h"

namespace plume {
namespace {

// Empty after trimming Unicode white space (a note of only U+3000 spaces is blank too).
bool blank(const std::string& text) { return trim_white_space(text).empty(); }

// Only the fields the editor can change are compared: a note's text and colour, or a frame's
// title. An item whose kind no longer matches the copy counts as changed.
bool unchanged(const NoteEditState& before, const Item& item) {
    if (const auto* note = std::get_if<kind::Note>(&before.before)) {
        const auto* now = std::get_if<kind::Note>(&item.kind);
        return now && now->text == note->text && now->color == note->color;
    }
    const auto& frame = std::get<kind::Frame>(before.before);
    const auto* now = std::get_if<kind::Frame>(&item.kind);
    return now && now->title == frame.title;
}

}  // namespace

void commit_note_edit(BoardApp& app) {
    if (!app.text_edit.editing_item) return;
    const std::uint64_t id = *app.text_edit.editing_item;
    app.text_edit.editing_item.reset();
    app.text_edit.editor_rect.reset();
    std::optional<NoteEditState> before = std::exchange(app.text_edit.note_edit, std::nullopt);

    auto& items = app.board.items;
    auto it = std::find_if(items.begin(), items.end(), [id](const Item& item) { return item.id == id; });
    if (it == items.end()) return;

    const auto* note = std::get_if<kind::Note>(&it->kind);
    const bool empty_note = note && blank(note->text);
    if (!before) {
        if (empty_note) {
            items.erase(it);
            // Without a pre-edit copy, the top snapshot is the one taken when the item was made.
            // Popping it with the erased note leaves no undo step for a note that never had text.
            if (!app.undo_stack.empty()) app.undo_stack.pop_back();
            app.selection.erase(id);
        }
    } else if (unchanged(*before, *it)) {
        if (!app.undo_stack.empty()) app.undo_stack.pop_back();
    } else if (empty_note) {
        items.erase(it);
        app.selection.erase(id);
    }
    mark_changed(app);
}

}  // namespace plume
