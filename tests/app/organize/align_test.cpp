#include "app/organize/align.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace plume {
namespace {

Item box(std::uint64_t id, Vec2 pos, Vec2 size) {
    Item item;
    item.id = id;
    item.pos = pos;
    item.size = size;
    return item;
}

std::vector<float> xs(const std::vector<Item>& items) {
    std::vector<float> out;
    for (const Item& item : items) out.push_back(item.pos.x);
    return out;
}
std::vector<float> ys(const std::vector<Item>& items) {
    std::vector<float> out;
    for (const Item& item : items) out.push_back(item.pos.y);
    return out;
}

std::vector<std::size_t> all_of(const std::vector<Item>& items) {
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < items.size(); ++i) indices.push_back(i);
    return indices;
}

TEST(Align, OnlySelectedUnlockedUnpinnedItemsTakePart) {
    std::vector<Item> items = {box(1, {}, {1, 1}), box(2, {}, {1, 1}), box(3, {}, {1, 1}), box(4, {}, {1, 1})};
    items[1].locked = true;
    items[2].pinned = PinnedRect{};
    const std::unordered_set<std::uint64_t> selection = {1, 2, 3, 4, 99};
    EXPECT_EQ(collect_organize_indices(items, selection), (std::vector<std::size_t>{0, 3}));
    EXPECT_FALSE(is_organisable_index(items, {2, 3}, 0));
    EXPECT_FALSE(is_organisable_index(items, selection, 4));
}

TEST(Align, EachKindMovesOneCoordinateToTheCommonBox) {
    // x from 0 to 100, 50 to 80 and 200 to 260; y from 10 to 30, 0 to 40 and 5 to 15.
    const std::vector<Item> start = {box(1, {0, 10}, {100, 20}), box(2, {50, 0}, {30, 40}), box(3, {200, 5}, {60, 10})};
    struct Case {
        AlignKind kind;
        std::vector<float> x, y;
    } cases[] = {
        {AlignKind::Left, {0, 0, 0}, {10, 0, 5}},
        {AlignKind::Center, {80, 115, 100}, {10, 0, 5}},
        {AlignKind::Right, {160, 230, 200}, {10, 0, 5}},
        {AlignKind::Top, {0, 50, 200}, {0, 0, 0}},
        {AlignKind::Middle, {0, 50, 200}, {10, 0, 15}},
        {AlignKind::Bottom, {0, 50, 200}, {20, 0, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        std::vector<Item> items = start;
        align_items(items, all_of(items), c.kind);
        EXPECT_EQ(xs(items), c.x);
        EXPECT_EQ(ys(items), c.y);
        for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].size, start[i].size);
    }
}

TEST(Align, BoundsSkipNaNAndNothingNonFiniteIsStored) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Item> items = {box(1, {nan, nan}, {10, 10}), box(2, {40, nan}, {10, 10}), box(3, {20, nan}, {10, 10})};
    align_items(items, all_of(items), AlignKind::Left);  // min x is 20 although the first is NaN
    EXPECT_EQ(xs(items), (std::vector<float>{20, 20, 20}));
    align_items(items, all_of(items), AlignKind::Top);  // every y is NaN: the bound is NaN
    for (const Item& item : items) EXPECT_TRUE(std::isnan(item.pos.y));

    const float big = std::numeric_limits<float>::max();
    items = {box(1, {big, 0}, {big, 10}), box(2, {0, 0}, {10, 10})};
    align_items(items, all_of(items), AlignKind::Right);  // max x overflows to infinity
    EXPECT_EQ(xs(items), (std::vector<float>{big, 0}));
}

TEST(Space, EvenGapsInsideTheSpanTheItemsCover) {
    // Board order differs from the order along the axis.
    std::vector<Item> items = {box(1, {100, 7}, {20, 5}), box(2, {0, 8}, {10, 5}), box(3, {15, 9}, {10, 5})};
    space_items_evenly(items, all_of(items), SpaceDirection::Across);  // start 0, end 120, gap 40
    EXPECT_EQ(xs(items), (std::vector<float>{100, 0, 50}));
    EXPECT_EQ(ys(items), (std::vector<float>{7, 8, 9}));

    std::vector<Item> down = {box(1, {1, 0}, {5, 10}), box(2, {2, 15}, {5, 10}), box(3, {3, 100}, {5, 20})};
    space_items_evenly(down, all_of(down), SpaceDirection::Down);
    EXPECT_EQ(ys(down), (std::vector<float>{0, 50, 100}));
    EXPECT_EQ(xs(down), (std::vector<float>{1, 2, 3}));
}

TEST(Space, TheGapMayBeNegative) {
    // end 70, total 150: gap -40, so the items keep overlapping by equal amounts.
    std::vector<Item> items = {box(1, {0, 0}, {50, 1}), box(2, {10, 0}, {50, 1}), box(3, {20, 0}, {50, 1})};
    space_items_evenly(items, all_of(items), SpaceDirection::Across);
    EXPECT_EQ(xs(items), (std::vector<float>{0, 10, 20}));
    items = {box(1, {0, 0}, {50, 1}), box(2, {5, 0}, {50, 1}), box(3, {20, 0}, {50, 1})};
    space_items_evenly(items, all_of(items), SpaceDirection::Across);
    EXPECT_EQ(xs(items), (std::vector<float>{0, 10, 20}));
}

TEST(Space, SortsByTheTotalOrderOfFloatsKeepingBoardOrderOnTies) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<float> x;
        std::vector<float> spaced;
    } cases[] = {
        // Equal positions keep board order: the first listed stays, the second moves on.
        {"ties", {0, 0, 100}, {0, 50, 100}},
        {"ties at the end", {100, 0, 0}, {100, 0, 50}},
        // -0 sorts before +0, so the item at -0 is the first and keeps its place.
        {"signed zeros", {0.0f, -0.0f, 100}, {50, -0.0f, 100}},
        // A NaN sorts after everything and is skipped for the end: it goes last.
        {"NaN last", {nan, 0, 100}, {100, 0, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Item> items;
        for (std::size_t i = 0; i < c.x.size(); ++i) items.push_back(box(i + 1, {c.x[i], 0}, {10, 10}));
        space_items_evenly(items, all_of(items), SpaceDirection::Across);
        const std::vector<float> got = xs(items);
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i], c.spaced[i]) << i;
            EXPECT_EQ(std::signbit(got[i]), std::signbit(c.spaced[i])) << i;
        }
    }
    // A NaN with the sign bit set sorts first: its NaN start would make every position
    // NaN, and none is stored.
    std::vector<Item> items = {box(1, {0, 0}, {10, 10}), box(2, {-nan, 0}, {10, 10}), box(3, {100, 0}, {10, 10})};
    space_items_evenly(items, all_of(items), SpaceDirection::Across);
    EXPECT_EQ(items[0].pos.x, 0);
    EXPECT_TRUE(std::isnan(items[1].pos.x));
    EXPECT_EQ(items[2].pos.x, 100);
}

}  // namespace
}  // namespace plume
