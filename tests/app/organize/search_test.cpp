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
    EXPECT_FALSE(item_is_dimmed(tree, std::nullopt));
    EXPECT_FALSE(item_is_dimmed(tree, std::string("  ")));
    EXPECT_TRUE(item_is_dimmed(tree, std::string("zebra")));
    EXPECT_FALSE(item_is_dimmed(tree, std::string(" tr ")));
}
}  // namespace
}  // namespace plume
