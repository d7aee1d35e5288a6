/*
 * Checks the board search rules: a query splits into words at white space, Unicode spaces
 * included, and an item matches only when every word does, either as the start of a tag or
 * anywhere in its text. The query is lower-cased with full Unicode mapping before comparing, while
 * tags are compared as stored, so an upper-case tag is never found. A query without words matches
 * and dims nothing. The last test checks that the stateful DimmingTest and LowerCaseTexts answer
 * as fresh calls do while titles and queries change.
 */
#include "app/organize/search.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace plume {
namespace {

Item of_kind(std::uint64_t id, Kind kind) {
    Item item;
    item.id = id;
    item.kind = std::move(kind);
    return item;
}

TEST(Search, WordsMatchTagPrefixesOrTextAnywhere) {
    Item tree = of_kind(1, kind::Image{});
    tree.tags = {"tree"};
    Item note = of_kind(2, kind::Note{"A tall Tree by the river", 0});
    note.tags = {"red"};
    Item red = of_kind(3, kind::Image{});
    red.tags = {"red"};
    Item upper = of_kind(4, kind::Image{});
    upper.tags = {"Sky"};
    // The upper-case É and dotted İ must lower to é and to i plus a combining dot, the forms the
    // queries below use.
    Item frame = of_kind(5, kind::Frame{"ÉTUDE İstanbul"});
    struct Case {
        const Item* item;
        const char* query;
        bool matches;
    } cases[] = {
        {&tree, "tr", true},          {&tree, "ree", false},        {&note, "ree", true},
        {&note, "red tree", true},    {&red, "red tree", false},    {&tree, "TR", true},
        {&upper, "sky", false},       {&upper, "Sky", false},       {&frame, "étude", true},
        {&frame, "i̇stanbul", true},   {&tree, "", true},            {&tree, " \t ", true},
        {&note, "tall\u3000river", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(item_matches_query(*c.item, c.query), c.matches) << c.query << " on item " << c.item->id;
    }
    // An absent or blank query dims nothing; a query the item fails to match dims it.
    EXPECT_FALSE(item_is_dimmed(tree, std::nullopt));
    EXPECT_FALSE(item_is_dimmed(tree, std::string("  ")));
    EXPECT_TRUE(item_is_dimmed(tree, std::string("zebra")));
    EXPECT_FALSE(item_is_dimmed(tree, std::string(" tr ")));
}
TEST(Search, ATwoWordTagIsSearchedWordByWord) {
    Item dark = of_kind(1, kind::Image{});
    dark.tags = {"dark forest"};
    Item both = of_kind(2, kind::Note{"Forest at night", 0});
    both.tags = {"dark forest"};
    Item more = of_kind(3, kind::Image{});
    more.tags = {"dark forest", "forest"};
    EXPECT_TRUE(item_matches_query(dark, "dark"));
    EXPECT_FALSE(item_matches_query(dark, "forest"));  // tags match by prefix only
    // Each query word must match on its own, and forest starts no tag here, so typing the whole
    // two-word tag does not match.
    EXPECT_FALSE(item_matches_query(dark, "dark forest"));
    EXPECT_TRUE(item_matches_query(both, "dark forest"));
    EXPECT_TRUE(item_matches_query(more, "dark forest"));
}

TEST(Search, ImagesAndPalettesAreFoundByTheirTagsOnly) {
    Item image = of_kind(1, kind::Image{});
    image.file = "tree.png";
    Item palette = of_kind(2, kind::Palette{{Rgb{1, 2, 3}}});
    Item note = of_kind(3, kind::Note{"tree", 0});
    Item frame = of_kind(4, kind::Frame{"Trees"});
    Item tagged = of_kind(5, kind::Palette{{Rgb{1, 2, 3}}});
    tagged.tags = {"trees"};
    const std::vector<Item> items = {image, palette, note, frame, tagged};
    // Hits come back as ids in list order; the image's file name and the palette are not searched,
    // so only the note, the frame title and the tagged palette match.
    EXPECT_EQ(collect_search_hits(items, " tree "), (std::vector<std::uint64_t>{3, 4, 5}));
    EXPECT_TRUE(collect_search_hits(items, "zebra").empty());
    EXPECT_TRUE(query_has_words(" tree "));
    EXPECT_FALSE(query_has_words(" \u00a0\t"));
}

TEST(Search, ThePaintersKeptWordsAndTextsAnswerAsIfMadeAfresh) {
    // The same item id with a changed text, and a changed query, between the tests.
    Item frame = of_kind(1, kind::Frame{"\u00c9tude of hands"});
    Item note = of_kind(2, kind::Note{"Oak bark", 0});
    DimmingTest test;
    LowerCaseTexts texts;
    struct Step {
        const char* title;
        std::optional<std::string> query;
    } steps[] = {{"\u00c9tude of hands", "\u00e9tude"}, {"Sketch \u00e0 Paris", "\u00e9tude"},
                 {"Sketch \u00e0 Paris", "\u00c0 paris"}, {"Sketch \u00e0 Paris", "  "},
                 {"Sketch \u00e0 Paris", std::nullopt}, {"\u00c9TUDE", "oak"}};
    for (const Step& step : steps) {
        // The title changes under the same item id between steps, so kept lower-cased texts must
        // follow the new title, not the one first seen.
        std::get<kind::Frame>(frame.kind).title = step.title;
        for (const Item* item : {&frame, &note}) {
            EXPECT_EQ(test.dimmed(*item, step.query), item_is_dimmed(*item, step.query)) << step.title;
            if (step.query) {
                EXPECT_EQ(collect_search_hits(std::span(item, 1), *step.query, texts),
                          collect_search_hits(std::span(item, 1), *step.query))
                    << step.title;
            }
        }
    }
}

}  // namespace
}  // namespace plume
