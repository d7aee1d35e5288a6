#pragma once
// Tags: their stored form, how a board's tags are counted and ranked, and what the Tags
// window shows of the selection, without a window.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "board/records.h"

namespace plume {

// One tag of the board and how often items carry it.
struct TagCount {
    std::string tag;
    std::size_t count = 0;
    bool operator==(const TagCount&) const = default;
};

// The stored form of a tag: the words of `text` (split at runs of Unicode white space)
// joined by one space, with the full Unicode lower-case mapping. None when nothing is
// left.
std::optional<std::string> normalize_tag(std::string_view text);

// Every tag on the board with its number of occurrences (an item carrying a text twice
// counts twice), most used first, ties in byte order of the texts.
std::vector<TagCount> count_tags(std::span<const Item> items);

// Removes every entry of the item's tags equal to `tag` byte for byte; the others keep
// their order.
void remove_tag_from_item(Item& item, std::string_view tag);

// ---- what the Tags window shows ---------------------------------------------------------

// A tag of the selection and how many selected items carry it.
struct SelectionTag {
    std::string tag;
    std::size_t n = 0;
    bool operator==(const SelectionTag&) const = default;
};

// The number of items whose id is selected.
std::size_t count_selected_items(std::span<const Item> items, const std::unordered_set<std::uint64_t>& selection);

// The tags of the selected items in first-seen order (items in board order, each item's
// tags in list order), each with its number of occurrences among them.
std::vector<SelectionTag> collect_selection_tags(std::span<const Item> items,
                                                 const std::unordered_set<std::uint64_t>& selection);

inline constexpr std::size_t kMaxTagSuggestions = 16;

// The board's tags in `count_tags` order without those every one of the `selected`
// items carries (n equal to `selected`), at most 16.
std::vector<std::string> tag_suggestions(std::span<const Item> items, std::span<const SelectionTag> selection_tags,
                                         std::size_t selected);

// A chip's text: "{}  ✕" when every selected item carries the tag, else "{} ({}/{})  ✕".
std::string selection_tag_chip_text(const SelectionTag& entry, std::size_t selected);

// Appends `tag` to every selected item whose tags hold no entry equal to it.
void add_tag_to_selected(std::span<Item> items, const std::unordered_set<std::uint64_t>& selection,
                         const std::string& tag);

// `remove_tag_from_item` on every selected item.
void remove_tag_from_selected(std::span<Item> items, const std::unordered_set<std::uint64_t>& selection,
                              std::string_view tag);

}  // namespace plume
