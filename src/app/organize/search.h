#pragma once
// Which items a search query finds, and so which ones the painter dims while the
// search bar is open.

#include <optional>
#include <string>
#include <string_view>

#include "board/records.h"

namespace plume {

// True when every word of `query` (split at runs of Unicode white space, lower-cased)
// is a byte prefix of one of the item's tags as stored, or occurs in the item's
// lower-cased text (a note's text, a frame's title; images and palettes have none).
// A query without words matches every item.
bool item_matches_query(const Item& item, std::string_view query);

// True when the item is painted dimmed: a query is set, is not empty once trimmed,
// and the item does not match it.
bool item_is_dimmed(const Item& item, const std::optional<std::string>& search_query);

}  // namespace plume
