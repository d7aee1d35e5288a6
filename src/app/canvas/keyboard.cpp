/*
 * Turns the frame's key and paste events into canvas commands. scan_canvas_events walks the events
 * only up to the point where an editor or text field asks for the keyboard, builds the paste
 * request, hands Q to the radial menu and passes every pressed key to run_key_command.
 * run_key_command dispatches on key and modifiers to the commands defined here and in the editing
 * modules. After each key, the scan records the event index from which a newly requested editor,
 * tag input or search field takes its typing.
 */
#include "app/canvas/keyboard.h"

#include "app/canvas/pointer.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <variant>

#include "app/core/items.h"
#include "app/core/saving.h"
#include "app/edit/editing.h"
#include "app/edit/note_edit.h"
#include "app/edit/notes.h"
#include "app/edit/palette_commands.h"
#include "app/edit/selection_commands.h"
#include "app/edit/undo.h"
#include "app/panels/align_toolbar.h"
#include "app/panels/radial_menu.h"
#include "board/user_folders.h"

namespace plume {

ScreenPoint command_point(const FrameInput& input, const ScreenRect& canvas) {
    // With no hover position, or one outside the canvas, commands land at the canvas centre.
    if (input.pointer && canvas.contains(*input.pointer)) return *input.pointer;
    return canvas.center();
}

bool widget_has_keyboard_focus() {
    // WantTextInput tells of a text input that was active in the previous frame; the
    // active id still names it while this frame's canvas pass runs.
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    return ImGui::GetIO().WantTextInput || (g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID);
}

std::optional<PasteRequest> scan_canvas_events(BoardApp& app, FrameContext& frame, const ScreenRect& canvas) {
    std::optional<PasteRequest> paste;
    const ScreenPoint point = command_point(frame.input, canvas);
    // Keys and pastes that come after the request for an editor or a text input's focus
    // are theirs.
    const std::size_t end = double_click_opening_editor(app, frame.input, canvas).value_or(frame.input.events.size());
    // A request of a window that closed before it granted it (Escape in the same frame)
    // keeps nothing from the canvas.
    const auto typing_asked = [&] {
        // This is re-checked before every event, so a key that opens the note editor, tag input or
        // search field ends the scan at the next event.
        return app.text_edit.focus_editor || (app.tags_window.tags_open && app.tags_window.focus_tag_input.asked) ||
               (app.search_bar.search_query && app.search_bar.focus_search.asked);
    };
    for (std::size_t i = 0; i < end && !typing_asked(); ++i) {
        const InputEvent& event = frame.input.events[i];
        if (const auto* pasted = std::get_if<PasteEvent>(&event)) {
            paste = PasteRequest{pasted->text};  // a later paste replaces an earlier one
            continue;
        }
        const auto* key = std::get_if<KeyEvent>(&event);
        if (!key) continue;
        // A press makes a request without text only if no paste event came earlier. A later paste
        // event still replaces it with its text.
        if (key->key == Key::V && key->modifiers.command()) {
            if (key->pressed && !paste) paste = PasteRequest{};
            continue;
        }
        // Both presses and releases of Q reach the radial menu, so it can tell that the key is
        // held.
        if (key->key == Key::Q && !key->modifiers.command()) {
            radial_menu_key(app, frame, canvas, *key);
            continue;
        }
        if (key->pressed) run_key_command(app, canvas, point, *key);
        // The editor takes the events after the one that opened it. If N is event 3, it starts at
        // event 4.
        if (app.text_edit.focus_editor) app.text_edit.editor_events_from = i + 1;  // N, Ctrl+G
        if (app.tags_window.focus_tag_input.asked) app.tags_window.focus_tag_input.typing_from = i + 1;  // Ctrl+T
        if (app.search_bar.focus_search.asked) app.search_bar.focus_search.typing_from = i + 1;         // Ctrl+F
    }
    return paste;
}

namespace {

void open_search_bar(BoardApp& app) {
    commit_note_edit(app);
    // A query that is already open is kept, not cleared.
    if (!app.search_bar.search_query) app.search_bar.search_query = std::string();
    // Typing starts at 0 here. When the command comes from a key, the scan moves it past that key.
    app.search_bar.focus_search = {true, 0};
}

void open_boards_window(BoardApp& app) {
    commit_note_edit(app);
    // The recent boards list is read again each time the window opens.
    app.boards_window.recent_boards = load_recent_boards();
    app.boards_window.boards_open = true;
}

void open_tags_window(BoardApp& app) {
    if (app.selection.empty()) {
        set_status(app, "Select something to tag");
        return;
    }
    commit_note_edit(app);
    app.tags_window.tags_open = true;
    app.tags_window.focus_tag_input = {true, 0};
    app.tags_window.new_tag_text.clear();
}

// Only one thing happens per Escape: leave crop mode first, else close the radial menu, else clear
// the selection.
void escape(BoardApp& app) {
    if (app.crop_item) {
        toggle_crop_mode(app);
    } else if (app.radial_menu.open) {
        app.radial_menu.open = false;
    } else {
        app.selection.clear();
    }
}

}  // namespace

void run_key_command(BoardApp& app, const ScreenRect& canvas, ScreenPoint point, const KeyEvent& event) {
    const bool ctrl = event.modifiers.command();
    const bool alt = event.modifiers.alt;
    const bool shift = event.modifiers.shift;
    const bool selected = !app.selection.empty();
    switch (event.key) {
        case Key::ArrowLeft:
        case Key::ArrowRight:
        case Key::ArrowUp:
        case Key::ArrowDown:
            // Alt aligns the selection's edges; without Alt the arrows do nothing.
            if (alt) {
                align_selected(app, event.key == Key::ArrowLeft    ? AlignKind::Left
                                    : event.key == Key::ArrowRight ? AlignKind::Right
                                    : event.key == Key::ArrowUp    ? AlignKind::Top
                                                                   : AlignKind::Bottom);
            }
            break;
        case Key::Escape: escape(app); break;
        case Key::Delete:
        case Key::Backspace: delete_selection(app); break;
        case Key::Enter:
            if (app.crop_item) toggle_crop_mode(app);
            break;
        case Key::Home: zoom_to_fit(app, canvas); break;
        case Key::OpenBracket: step_window_opacity(app, -0.1f); break;
        case Key::CloseBracket: step_window_opacity(app, 0.1f); break;
        case Key::Num1:
            if (!ctrl) zoom_100_at(app, canvas, point);
            break;
        case Key::A:
            if (ctrl) select_all(app);
            break;
        case Key::B:
            if (!ctrl && selected) toggle_grayscale(app);
            break;
        case Key::C:
            if (alt) {
                align_selected(app, AlignKind::Center);
                break;
            }
            if (!ctrl) shift ? turn_golden_spiral(app) : cycle_guide(app);
            break;
        case Key::E:
            // With an empty board, Ctrl+E sets the export window closed instead of opening it.
            if (ctrl) app.export_window.export_open = !app.board.items.empty();
            break;
        case Key::F:
            ctrl ? open_search_bar(app) : zoom_to_fit(app, canvas);
            break;
        case Key::G:
            ctrl ? frame_around_selection(app, canvas.min, point) : arrange_grid(app, shift);
            break;
        case Key::H:
            if (alt) {
                distribute_selected(app, SpaceDirection::Across);
                break;
            }
            // Plain H toggles the help overlay, and so does F1. Alt+H spaces the selection evenly
            // instead.
            app.show_help = !app.show_help;
            break;
        case Key::F1: app.show_help = !app.show_help; break;
        case Key::I:
            if (!ctrl) toggle_color_picker(app);
            break;
        case Key::L:
            if (!ctrl && selected) shift ? toggle_pin(app, canvas.min) : toggle_lock(app);
            break;
        case Key::M:
            if (alt) {
                align_selected(app, AlignKind::Middle);
                break;
            }
            if (!ctrl && selected) toggle_mirror(app);
            break;
        case Key::N:
            if (ctrl) break;
            if (shift) {
                cycle_note_color(app);
            } else {
                add_note_at(app, canvas.min, point);
            }
            break;
        case Key::O:
            if (ctrl) open_boards_window(app);
            break;
        case Key::P:
            // Shift asks for 10 colours instead of 6.
            if (!ctrl) extract_palette_of_selection(app, shift ? 10 : 6);
            break;
        case Key::R:
            if (!ctrl && selected) rotate_selected(app, !shift);
            break;
        case Key::S:
            if (ctrl) save_command(app);
            break;
        case Key::T:
            ctrl ? open_tags_window(app) : toggle_always_on_top(app);
            break;
        case Key::V:
            if (alt) {
                distribute_selected(app, SpaceDirection::Down);
                break;
            }
            if (!ctrl) cycle_study_view(app, !shift);
            break;
        case Key::X:
            if (!ctrl) shift ? reset_crop(app, canvas.min) : toggle_crop_mode(app);
            break;
        case Key::Y:
            if (ctrl) redo(app);
            break;
        case Key::Z:
            // Ctrl+Shift+Z redoes, as Ctrl+Y does.
            if (ctrl) shift ? redo(app) : undo(app);
            break;
        default: break;  // every other key does nothing on the canvas
    }
}

void delete_selection(BoardApp& app) {
    if (app.selection.empty()) return;
    // Counting comes first, so no undo snapshot is taken when every selected item is locked. With
    // 3 selected and 1 locked, the status reads "1 locked item(s) kept" and 2 items are deleted.
    std::size_t deletable = 0;
    std::size_t kept = 0;
    for (const Item& item : app.board.items) {
        if (!app.selection.contains(item.id)) continue;
        item.locked ? ++kept : ++deletable;
    }
    if (kept > 0) set_status(app, std::to_string(kept) + " locked item(s) kept \u00b7 unlock with L");
    if (deletable == 0) return;
    push_undo_snapshot(app);
    delete_selected_unlocked(app.board.items, app.selection);
    // The selection is trimmed to the ids still on the board, so only the locked items stay
    // selected.
    const Selection remaining = all_item_ids(app.board.items);
    std::erase_if(app.selection, [&](std::uint64_t id) { return !remaining.contains(id); });
    mark_changed(app);
}

float stepped_opacity(float opacity, float step) {
    // Rounding to tenths also snaps off-grid values: 0.73 + 0.1 gives 8.3, rounded to 8, so 0.8.
    // And 0.1 - 0.1 gives 0, which the clamp raises to 0.1.
    const float stepped = std::round((opacity + step) * 10.0f) / 10.0f;
    // std::clamp would hand a NaN back unchanged, so a NaN opacity resets to fully opaque.
    if (std::isnan(stepped)) return 1.0f;
    return std::clamp(stepped, 0.1f, 1.0f);
}

void step_window_opacity(BoardApp& app, float step) {
    float& opacity = app.board.window.opacity;
    opacity = stepped_opacity(opacity, step);
    char text[32];
    std::snprintf(text, sizeof text, "Opacity %.0f%%", double(opacity) * 100.0);
    set_status(app, text);
    mark_changed(app);
}

void zoom_100_at(BoardApp& app, const ScreenRect& canvas, ScreenPoint point) {
    View& view = app.board.view;
    const float px = point.x - canvas.min.x;
    const float py = point.y - canvas.min.y;
    // A zoom of 0 or NaN pins no board point under the pointer: keep the offset then.
    if (view.zoom > 0.0f && std::isfinite(view.zoom)) {
        // The board point under the pointer is (p - offset) / zoom, and at zoom 1 it stays put
        // when offset = p - that point. With zoom 2, offset 0 and px 100, the new offset is 50.
        view.offset = {px - (px - view.offset.x) / view.zoom, py - (py - view.offset.y) / view.zoom};
    }
    view.zoom = 1.0f;
    mark_changed(app);
}

void toggle_color_picker(BoardApp& app) {
    // There is no mark_changed here: the picker is a view mode, not board state.
    app.color_picker = !app.color_picker;
    set_status(app, app.color_picker ? "Color picker on: hover an image" : "Color picker off");
}

void toggle_always_on_top(BoardApp& app) {
    bool& on = app.board.window.always_on_top;
    on = !on;
    app.window_level_applied = false;
    set_status(app, on ? "Always on top: on" : "Always on top: off");
    mark_changed(app);
}

void save_command(BoardApp& app) {
    if (save_board_with_status(app)) set_status(app, "Saved");
}

// This replaces the selection outright rather than adding to it.
void select_all(BoardApp& app) { app.selection = all_item_ids(app.board.items); }

}  // namespace plume
