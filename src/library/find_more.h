#pragma once
// The state of the Find more window while it is open: the scan's outcome and the
// web search's inputs. Nothing of it is stored in the board.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "library/similar_images.h"

namespace plume {

enum class FindMoreMode : std::uint8_t {
    SimilarValues = 0,   // rank by value_similarity
    SimilarPalette = 1,  // rank by palette_similarity
    SearchWeb = 2,       // show the web search form
};

// The web search's colour filter: any colour, black and white, or one colour word.
struct ColorFilter {
    enum class Kind : std::uint8_t { Any, BlackAndWhite, Named };
    Kind kind = Kind::Any;
    std::string word;  // one of the twelve colour words when kind is Named, else empty
    bool operator==(const ColorFilter&) const = default;
};

namespace find_more_state {
struct Scanning {
    bool operator==(const Scanning&) const = default;
};
struct Results {
    std::vector<SimilarMatch> matches;  // scan order
    bool operator==(const Results&) const = default;
};
struct Failed {
    std::string error;
    bool operator==(const Failed&) const = default;
};
}  // namespace find_more_state

using FindMoreState = std::variant<find_more_state::Scanning, find_more_state::Results, find_more_state::Failed>;

struct FindMore {
    FindMoreState results = find_more_state::Scanning{};
    std::optional<ColorFilter> color_filter;  // unset: the window follows suggested_color
    std::string subject;                      // the web subject, editable in the window
    std::string suggested_color = "gray";     // a colour word; "gray" until the scan replies
    std::uint64_t source_item = 0;            // id of the source Image item
    FindMoreMode mode = FindMoreMode::SimilarValues;
};

}  // namespace plume
