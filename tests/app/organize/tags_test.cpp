/*
 * Checks the tag rules: normalize_tag lower-cases with full Unicode mapping and folds white space,
 * count_tags ranks every tag on the board, and the selection functions count, add, remove and
 * suggest tags for selected items only. Removal and counting compare tags byte for byte, so a tag
 * differing only in case is another tag.
 */
#include "app/organize/tags.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace plume {
namespace {

Item tagged(std::uint64_t id, std::vector<std::string> tags) {
    Item item;
    item.id = id;
    item.tags = std::move(tags);
    return item;
}

// Every run of Unicode white space, line and paragraph separators and no-break spaces included,
// becomes one space and the ends are trimmed; empty or all-white-space text gives no tag.
TEST(Tags, NormalisedToLowerCaseWordsWithOneSpace) {
    struct Case {
        const char* text;
        std::optional<std::string> tag;
    } cases[] = {
        {"  Dark   Forest ", "dark forest"},
        {"Mixed CASE", "mixed case"},
        {"\u00c9T\u00c9 \u00e0 Paris", "\u00e9t\u00e9 \u00e0 paris"},  // É becomes é
        {"\u0130stanbul", "i\u0307stanbul"},                            // full mapping: two scalars
        {"tab\tand\nnew\u00a0line\u3000end\u2028x", "tab and new line end x"},
        {"\u00e9", "\u00e9"},
        {"", std::nullopt},
        {" \t\r\n\u0085\u00a0\u1680\u2000\u200a\u202f\u205f\u3000\u2029", std::nullopt},
        {"\u200b", "\u200b"},  // a zero-width space is not white space
    };
    for (const Case& c : cases) EXPECT_EQ(normalize_tag(c.text), c.tag) << c.text;
}

TEST(Tags, CountedMostUsedFirstThenInByteOrder) {
    // "Sky" can only come from a hand-edited board.json; it sorts before every lower-case
    // text, and a text that is a prefix of another comes first.
    const std::vector<Item> items = {
        tagged(1, {"tree", "red"}), tagged(2, {"tree", "Sky"}), tagged(3, {"sky", "red", "tree"}),
        tagged(4, {"b", "a", "tre"}), tagged(5, {}), tagged(6, {"twice", "twice"}),
    };
    // Counts are of copies, so item 6 alone gives twice a count of 2, tying red, and red comes
    // first by byte order.
    const std::vector<TagCount> expected = {
        {"tree", 3}, {"red", 2}, {"twice", 2}, {"Sky", 1}, {"a", 1}, {"b", 1}, {"sky", 1}, {"tre", 1},
    };
    EXPECT_EQ(count_tags(items), expected);
    EXPECT_TRUE(count_tags({}).empty());
}

TEST(Tags, RemovingTakesEveryCopyAndKeepsTheOrderOfTheRest) {
    Item item = tagged(1, {"a", "x", "b", "x", "c"});
    remove_tag_from_item(item, "X");  // byte for byte: another tag
    EXPECT_EQ(item.tags, (std::vector<std::string>{"a", "x", "b", "x", "c"}));
    remove_tag_from_item(item, "x");
    EXPECT_EQ(item.tags, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Tags, ChipsCountTheSelectedItemsThatCarryEachTag) {
    std::vector<Item> items = {tagged(1, {"tree", "oak"}), tagged(2, {"tree"}), tagged(3, {"sky"}),
                               tagged(4, {"tree"})};
    const std::unordered_set<std::uint64_t> selection = {1, 2, 3};
    ASSERT_EQ(count_selected_items(items, selection), 3u);
    std::vector<SelectionTag> tags = collect_selection_tags(items, selection);
    // Counts are of selected items carrying each tag, out of 3 selected; the chip shows n/3 only
    // while not every selected item has the tag, and a tag on all of them is no longer suggested.
    EXPECT_EQ(tags, (std::vector<SelectionTag>{{"tree", 2}, {"oak", 1}, {"sky", 1}}));
    EXPECT_EQ(selection_tag_chip_text(tags[0], 3), "tree (2/3)  \u2715");
    EXPECT_EQ(tag_suggestions(items, tags, 3), (std::vector<std::string>{"tree", "oak", "sky"}));

    add_tag_to_selected(items, selection, "tree");  // only item 3 lacks it
    EXPECT_EQ(items[0].tags, (std::vector<std::string>{"tree", "oak"}));
    EXPECT_EQ(items[2].tags, (std::vector<std::string>{"sky", "tree"}));
    tags = collect_selection_tags(items, selection);
    EXPECT_EQ(tags[0], (SelectionTag{"tree", 3}));
    EXPECT_EQ(selection_tag_chip_text(tags[0], 3), "tree  \u2715");
    EXPECT_EQ(tag_suggestions(items, tags, 3), (std::vector<std::string>{"oak", "sky"}));

    remove_tag_from_selected(items, selection, "tree");
    EXPECT_EQ(items[3].tags, (std::vector<std::string>{"tree"}));  // not selected
    EXPECT_EQ(collect_selection_tags(items, selection), (std::vector<SelectionTag>{{"oak", 1}, {"sky", 1}}));
}

TEST(Tags, AtMostSixteenSuggestionsMostUsedFirst) {
    std::vector<Item> items = {tagged(100, {"mine"})};
    std::vector<std::string> expected;
    for (int t = 0; t < 20; ++t) {
        const std::string tag = "t" + std::to_string(100 + t);
        // Tag t(100 + t) gets 25 - t items, so earlier tags are used more, and ids t*100 + copy +
        // 1 never equal 100, leaving mine the only selected item.
        for (int copy = 0; copy < 25 - t; ++copy) items.push_back(tagged(std::uint64_t(t * 100 + copy + 1), {tag}));
        if (expected.size() < kMaxTagSuggestions) expected.push_back(tag);
    }
    const std::unordered_set<std::uint64_t> selection = {100};
    const std::vector<SelectionTag> tags = collect_selection_tags(items, selection);
    EXPECT_EQ(tag_suggestions(items, tags, 1), expected);  // "mine" is on every selected item
}

}  // namespace
}  // namespace plume
