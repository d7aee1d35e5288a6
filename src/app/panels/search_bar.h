#pragma once
// The search bar over the canvas: a query that finds items by their tags, note texts
// and frame titles, the number found, "Select" to select and zoom to them, and the
// board's most used tags as buttons that search for them.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/core/board_app.h"
#include "app/organize/tags.h"
#include "platform/application.h"

namespace plume {

// What the bar's body reads and asks for in one frame.
struct SearchPanelState {
    std::vector<std::uint64_t> hits;  // of the query as it stood before this frame's typing
    std::vector<TagCount> tag_counts;
    bool has_words = false;           // the trimmed query is not empty
    bool select = false;              // select the hits and zoom to them
    bool keep_open = true;
};

inline constexpr std::size_t kSearchTagChips = 20;

// The bar's contents: the row, then the tag chips (when the board has tags).
void search_panel_body(std::string& query, TextInputFocusRequest& focus_search, const FrameInput& input,
                       SearchPanelState& state, UiFonts& fonts);

// The search bar, with its query taken out of BoardApp while it draws: the area
// "plumedeck-search" at the top centre, then the select request. `open` false closes
// the bar.
struct SearchBarOutcome {
    bool open = true;
};
SearchBarOutcome search_bar(BoardApp& app, FrameContext& frame, const ScreenRect& canvas, std::string& query);

}  // namespace plume
