#pragma once
// Waits on the board.json a running program saves, and a board told in a line of
// text: what a wait that gives up says it found.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "board/board_folder.h"
#include "support/wait.h"

namespace plume::testing {

// A number as a message shows it: 100, 0.9, 12.5.
inline std::string number_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// One item: "#3 note "oak" at (500, 400) 260 x 48", with whatever it has beyond a
// plain picture (turns, mirroring, grey, a guide, a lock, a pin, tags).
inline std::string item_text(const Item& item) {
    const auto quoted = [](const std::string& text) {
        return "\"" + (text.size() > 24 ? text.substr(0, 24) + "..." : text) + "\"";
    };
    std::string kind;
    if (const auto* note = std::get_if<kind::Note>(&item.kind)) {
        kind = "note " + quoted(note->text);
    } else if (const auto* frame = std::get_if<kind::Frame>(&item.kind)) {
        kind = "frame " + quoted(frame->title);
    } else if (const auto* palette = std::get_if<kind::Palette>(&item.kind)) {
        kind = "palette of " + std::to_string(palette->colors.size());
    } else {
        kind = "image";
    }
    std::string text = "#" + std::to_string(item.id) + " " + kind + " at (" + number_text(item.pos.x) + ", " +
                       number_text(item.pos.y) + ") " + number_text(item.size.x) + " x " + number_text(item.size.y);
    if (item.rotation % 4) text += " turned " + std::to_string(item.rotation % 4);
    if (item.flip_x) text += " mirrored";
    if (item.grayscale) text += " grey";
    if (item.guide != Guide::None) text += " guide " + std::to_string(int(item.guide));
    if (item.locked) text += " locked";
    if (item.pinned) text += " pinned";
    if (!item.tags.empty()) {
        text += " tags";
        for (const std::string& tag : item.tags) text += " " + quoted(tag);
    }
    return text;
}

// A board in a line: its items in stacking order (the first dozen), its view, and
// its window opacity, watermark and watched frame where it has them.
inline std::string board_summary(const Board& board) {
    constexpr std::size_t kShown = 12;
    std::string text = std::to_string(board.items.size()) + (board.items.size() == 1 ? " item" : " items");
    for (std::size_t i = 0; i < board.items.size() && i < kShown; ++i) {
        text += (i == 0 ? ": " : ", ") + item_text(board.items[i]);
    }
    if (board.items.size() > kShown) text += ", and " + std::to_string(board.items.size() - kShown) + " more";
    text += "; view zoom " + number_text(board.view.zoom) + " at (" + number_text(board.view.offset.x) + ", " +
            number_text(board.view.offset.y) + ")";
    if (board.window.opacity != 1.0f) text += "; opacity " + number_text(board.window.opacity);
    if (!board.watermark.text.empty()) text += "; watermark \"" + board.watermark.text + "\"";
    if (board.watch) {
        text += "; watching " + board.watch->path.filename().string();
        if (board.watch->frame) text += " into #" + std::to_string(*board.watch->frame);
    }
    return text;
}

// What load_board() found, in a line: the board, or why there is none.
inline std::string loaded_summary(const LoadedBoard& loaded) {
    switch (loaded.outcome) {
        case LoadOutcome::Loaded: return board_summary(loaded.board);
        case LoadOutcome::Missing: return "no board.json";
        case LoadOutcome::Unreadable: return "board.json unreadable: " + loaded.error;
        case LoadOutcome::Unparsable: return "board.json unparsable: " + loaded.error;
    }
    return "";
}

// How wait_for_saved_board() looks, beyond its test of the board.
struct SavedBoardLooks {
    // Runs before each look: a pointer nudge for a reply that waits for the next frame,
    // or reading what else the test follows.
    std::function<void()> before_each = {};
    // More of what was seen, added to the failure message (what the screen shows).
    std::function<std::string()> also_seen = {};
    WaitOptions options = {};
};

// The outcome of wait_for_saved_board(): true once the saved board satisfied the
// test; `board` is that board, or the last one that loaded.
struct SavedBoard {
    Waited waited;
    std::optional<Board> board;
    explicit operator bool() const { return bool(waited); }
    const std::string& message() const { return waited.message(); }
};

// Waits until board.json in `folder` loads and satisfies `ok` (a program saves a while
// after a change); `what` names the board waited for. A failure says what the last
// look found: the board's items and view, or why none loaded.
inline SavedBoard wait_for_saved_board(const std::filesystem::path& folder, std::string_view what,
                                       const std::function<bool(const Board&)>& ok, const SavedBoardLooks& looks = {}) {
    SavedBoard result{Waited(false, {}), std::nullopt};
    result.waited = wait_for(what, [&](std::string& seen) {
        if (looks.before_each) looks.before_each();
        LoadedBoard loaded = load_board(folder);
        seen = loaded_summary(loaded);
        if (loaded.outcome == LoadOutcome::Loaded) result.board = std::move(loaded.board);
        if (result.board && ok(*result.board)) return true;
        if (looks.also_seen) seen += "; " + looks.also_seen();
        return false;
    }, looks.options);
    return result;
}

}  // namespace plume::testing
