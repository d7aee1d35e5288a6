#pragma once
// The Find more window's rules, without a window: which image a request is about and
// the web subject it starts with, the colour word an image suggests, the web search
// addresses, and how the matches are ranked and laid out in the grid.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "board/records.h"
#include "filters/palette.h"
#include "library/find_more.h"

namespace plume {

// [SECTION] The source image and the web subject

// The first item in list order that is selected and is an Image; none when there is none.
const Item* find_more_source(const std::vector<Item>& items, const std::unordered_set<std::uint64_t>& selection);

// The subject the web search starts with for `source`: the title of the first Frame in
// list order whose rectangle contains the source's (edges included) unless that title
// is exactly "Untitled"; else the source's tags joined by one space; else the subject
// of the window already open (`open_subject`); else empty.
std::string find_more_subject(const std::vector<Item>& items, const Item& source,
                              const std::string* open_subject);

// [SECTION] Colour words

// The twelve colour words, in the order the colour menu lists them.
inline constexpr std::array<std::string_view, 12> kColorWords = {
    "red", "orange", "yellow", "green", "teal", "blue", "purple", "pink", "brown", "black", "white", "gray"};

// The colour word a palette suggests: the hue word with the largest summed share (at
// least 0.05; of equal sums the later one), else white, black or gray by the L* of
// the first colour (50 for an empty palette).
std::string dominant_color_name(std::span<const PaletteEntry> palette);

// The filter the web search uses: the one chosen, else the suggested word.
ColorFilter effective_color_filter(const std::optional<ColorFilter>& chosen, std::string_view suggested);

// How the colour menu names an entry: "Any color", "Black & white", the word, or
// "{word} (from this image)" for the suggested word.
std::string color_filter_label(const ColorFilter& filter, std::string_view suggested);

// The colour menu's fourteen entries: the suggested word, black and white, any colour,
// then the other eleven words in the order of kColorWords.
std::vector<ColorFilter> web_search_color_options(std::string_view suggested);

// [SECTION] Web search addresses

enum class SearchEngine : std::uint8_t { GoogleImages, Unsplash, Pinterest, ArtStation };
inline constexpr std::array<SearchEngine, 4> kSearchEngines = {SearchEngine::GoogleImages, SearchEngine::Unsplash,
                                                               SearchEngine::Pinterest, SearchEngine::ArtStation};
// The engine's button text.
std::string_view search_engine_label(SearchEngine engine);

// Every byte of the UTF-8 text except A-Z, a-z, 0-9 and "-._~" as %XX (upper-case hex).
std::string percent_encode_query(std::string_view text);
// Every "%20", left to right, replaced by "-".
std::string dash_encoded_spaces(std::string_view text);
// The secure address of the engine's image search for the trimmed subject and filter.
std::string build_search_url(SearchEngine engine, std::string_view subject, const ColorFilter& filter);

// [SECTION] Ranking and the results grid

// The similarity a mode ranks by: the palette score in SimilarPalette, else the value score.
float match_similarity(const SimilarMatch& match, FindMoreMode mode);

// The matches ordered by match_similarity, highest first; equal scores keep scan order
// (a stable sort under the total order of floats, so NaN sorts consistently).
std::vector<const SimilarMatch*> rank_matches(const std::vector<SimilarMatch>& matches, FindMoreMode mode);

inline constexpr std::size_t kGridCellLimit = 30;  // matches beyond the 30th are not shown
inline constexpr std::size_t kGridColumns = 3;
inline constexpr float kGridCellSide = 108.0f;  // a cell's picture, points

// The number of cells in each row of the grid for `matches` ranked matches.
std::vector<std::size_t> find_more_grid_rows(std::size_t matches);

// A cell's caption: "{:.0}% · {}" with the mode's similarity in percent and the
// board folder's display name.
std::string find_more_cell_label(const SimilarMatch& match, FindMoreMode mode);
// A cell's hover text.
std::string find_more_cell_tooltip(const SimilarMatch& match);
// The hover text of a cell whose thumbnail could not be made: the image's file name
// and its board, since nothing can be copied from it.
std::string find_more_failed_cell_tooltip(const SimilarMatch& match);

}  // namespace plume
