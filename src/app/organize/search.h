#pragma once
// Which items a search query finds, and so which ones the painter dims while the
// search bar is open.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "board/records.h"

namespace plume {

// True when every word of `query` (split at runs of Unicode white space, lower-cased)
// is a byte prefix of one of the item's tags as stored, or occurs in the item's
// lower-cased text (a note's text, a frame's title; images and palettes have none).
// A query without words matches every item.
bool item_matches_query(const Item& item, std::string_view query);

// True when the query has a word, i.e. it is not empty once white space is trimmed:
// only then does the bar search and the painter dim.
bool query_has_words(std::string_view query);

// The ids of the items `item_matches_query` holds for, in board order.
std::vector<std::uint64_t> collect_search_hits(std::span<const Item> items, std::string_view query);

// True when the item is painted dimmed: a query is set, is not empty once trimmed,
// and the item does not match it.
bool item_is_dimmed(const Item& item, const std::optional<std::string>& search_query);

// The words of a query, lower-cased: what `item_matches_query` makes of the query on
// every call, made once for many items.
struct SearchWords {
    std::vector<std::string> words;
};
SearchWords search_words(std::string_view query);

// The lower-cased texts of items whose text is not ASCII only (an ASCII text is compared
// as it is read, with no copy), kept by item id together with the text they were made
// from: an entry is used only while the item's text is byte for byte the same, so the
// answers never differ from lower-casing afresh.
class LowerCaseTexts {
public:
    std::string_view lowered(std::uint64_t id, std::string_view text);

private:
    struct Entry {
        std::string source;
        std::string lowered;
    };
    std::unordered_map<std::uint64_t, Entry> entries_;
};

// With `texts`, non-ASCII texts are lower-cased once and kept there; without, afresh.
bool item_matches_words(const Item& item, const SearchWords& words, LowerCaseTexts* texts = nullptr);

// `collect_search_hits` with the lower-cased texts kept in `texts`.
std::vector<std::uint64_t> collect_search_hits(std::span<const Item> items, std::string_view query,
                                               LowerCaseTexts& texts);

// `item_is_dimmed` for the painter, which asks it of every item in every frame: the
// words of the last query it was given are kept and made again only when the query
// text changes, so the answers are those of `item_is_dimmed`.
class DimmingTest {
public:
    bool dimmed(const Item& item, const std::optional<std::string>& search_query);

private:
    std::string query_;
    SearchWords words_;
    bool ready_ = false;
    LowerCaseTexts texts_;
};

}  // namespace plume
