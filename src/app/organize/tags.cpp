/*
 * Normalises tag text and derives what the tag window needs from a board's items. That covers
 * overall counts ranked by use, per-selection counts in first-seen order, suggestions drawn from
 * the ranking, and chip captions, plus adding and removing a tag on the selected items.
 * tag_suggestions builds on count_tags and expects selection_tags from collect_selection_tags made
 * with the same selected count. All functions work only on the spans they are given and hold no
 * state.
 */
#include "app/organize/tags.h"

#include <algorithm>
#include <unordered_map>

#include "base/text.h"

namespace plume {

std::optional<std::string> normalize_tag(std::string_view text) {
    std::string joined;
    // Example: "  Red   Fox " becomes "Red Fox", then "red fox"; text of only white space yields
    // nothing.
    for (std::string_view word : split_words(text)) {
        if (!joined.empty()) joined.push_back(' ');
        joined.append(word);
    }
    std::string tag = lower_case_text(joined);
    if (tag.empty()) return std::nullopt;
    return tag;
}

std::vector<TagCount> count_tags(std::span<const Item> items) {
    // Keyed by views into the items' tags, which outlive this call; only the result owns
    // its texts.
    std::unordered_map<std::string_view, std::size_t> counts;
    for (const Item& item : items) {
        // The items must not change during the call, since the map's keys are views into their
        // tags. Example: tags {a, b}, {b}, {c} count b 2, a 1, c 1 and rank as b, a, c.
        for (const std::string& tag : item.tags) ++counts[tag];
    }
    std::vector<TagCount> ranked;
    ranked.reserve(counts.size());
    for (const auto& [tag, count] : counts) ranked.push_back({std::string(tag), count});
    // The texts are unique, so this order is total and independent of the map's.
    std::sort(ranked.begin(), ranked.end(), [](const TagCount& a, const TagCount& b) {
        if (a.count != b.count) return a.count > b.count;
        return a.tag < b.tag;  // std::string compares bytes as unsigned
    });
    return ranked;
}

void remove_tag_from_item(Item& item, std::string_view tag) {
    std::erase_if(item.tags, [&](const std::string& t) { return t == tag; });
}

std::size_t count_selected_items(std::span<const Item> items, const std::unordered_set<std::uint64_t>& selection) {
    return std::size_t(std::count_if(items.begin(), items.end(),
                                     [&](const Item& item) { return selection.contains(item.id); }));
}

std::vector<SelectionTag> collect_selection_tags(std::span<const Item> items,
                                                 const std::unordered_set<std::uint64_t>& selection) {
    std::vector<SelectionTag> tags;
    for (const Item& item : items) {
        if (!selection.contains(item.id)) continue;
        for (const std::string& tag : item.tags) {
            // A linear search keeps the first-seen order that a map would lose.
            auto found = std::find_if(tags.begin(), tags.end(), [&](const SelectionTag& e) { return e.tag == tag; });
            if (found != tags.end()) {
                ++found->n;
            } else {
                tags.push_back({tag, 1});
            }
        }
    }
    return tags;
}

std::vector<std::string> tag_suggestions(std::span<const Item> items, std::span<const SelectionTag> selection_tags,
                                         std::size_t selected) {
    std::vector<std::string> suggestions;
    // The loop keeps count_tags' temporary result alive, so moving its strings out affects nothing
    // else.
    for (TagCount& entry : count_tags(items)) {
        // Checked before the push, so at most kMaxTagSuggestions are returned.
        if (suggestions.size() == kMaxTagSuggestions) break;
        const bool on_every_selected =
            std::any_of(selection_tags.begin(), selection_tags.end(),
                        [&](const SelectionTag& s) { return s.n == selected && s.tag == entry.tag; });
        if (!on_every_selected) suggestions.push_back(std::move(entry.tag));
    }
    return suggestions;
}

std::string selection_tag_chip_text(const SelectionTag& entry, std::size_t selected) {
    if (entry.n == selected) return entry.tag + "  \u2715";
    // Example: n 2 of 3 selected gives "fox (2/3)  ✕".
    return entry.tag + " (" + std::to_string(entry.n) + "/" + std::to_string(selected) + ")  \u2715";
}

void add_tag_to_selected(std::span<Item> items, const std::unordered_set<std::uint64_t>& selection,
                         const std::string& tag) {
    for (Item& item : items) {
        if (!selection.contains(item.id)) continue;
        // An item that already has the tag is left as is, so repeated adds create no duplicates.
        if (std::find(item.tags.begin(), item.tags.end(), tag) == item.tags.end()) item.tags.push_back(tag);
    }
}

void remove_tag_from_selected(std::span<Item> items, const std::unordered_set<std::uint64_t>& selection,
                              std::string_view tag) {
    for (Item& item : items) {
        if (selection.contains(item.id)) remove_tag_from_item(item, tag);
    }
}

}  // namespace plume
