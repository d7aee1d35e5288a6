#include "export/kern_table.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

namespace plume {
namespace {

// Big-endian table builder.
struct Bytes {
    std::vector<std::uint8_t> data;
    Bytes& u8(unsigned v) { data.push_back(std::uint8_t(v)); return *this; }
    Bytes& u16(unsigned v) { return u8(v >> 8).u8(v & 0xFF); }
    Bytes& i16(int v) { return u16(std::uint16_t(std::int16_t(v))); }
    Bytes& u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    Bytes& append(const Bytes& other) {
        data.insert(data.end(), other.data.begin(), other.data.end());
        return *this;
    }
};

struct KernPair { unsigned left, right; int value; };

// Format 0 body: count, search fields, pairs.
Bytes format0_body(std::initializer_list<KernPair> pairs) {
    Bytes b;
    b.u16(unsigned(pairs.size())).u16(0).u16(0).u16(0);
    for (const KernPair& p : pairs) b.u16(p.left).u16(p.right).i16(p.value);
    return b;
}

// An OpenType subtable: version, length, coverage (format in the high byte).
Bytes ot_subtable(unsigned coverage, const Bytes& body) {
    Bytes b;
    b.u16(0).u16(unsigned(6 + body.data.size())).u16(coverage).append(body);
    return b;
}

Bytes ot_table(std::initializer_list<Bytes> subtables) {
    Bytes b;
    b.u16(0).u16(unsigned(subtables.size()));
    for (const Bytes& s : subtables) b.append(s);
    return b;
}

TEST(KernTable, FirstHorizontalSubtableHoldingThePairWins) {
    const Bytes table = ot_table({
        ot_subtable(0x0002, format0_body({{1, 2, -999}})),        // not horizontal: skipped
        ot_subtable(0x0005, format0_body({{1, 2, -888}})),        // cross-stream: skipped
        ot_subtable(0x0001, format0_body({{3, 4, 50}, {1, 2, -40}})),  // unsorted pairs
        ot_subtable(0x0001, format0_body({{1, 2, -30}, {5, 6, 7}})),
    });
    const KernTable kern = KernTable::parse(table.data);
    EXPECT_EQ(kern.subtable_count(), 2u);
    EXPECT_EQ(kern.kerning(1, 2), -40);
    EXPECT_EQ(kern.kerning(3, 4), 50);
    EXPECT_EQ(kern.kerning(5, 6), 7);   // only the later subtable has it
    EXPECT_EQ(kern.kerning(2, 1), 0);   // pairs are ordered
    EXPECT_EQ(kern.kerning(9, 9), 0);
}

TEST(KernTable, ReadsTheAppleHeaderAndClassFormats) {
    // Format 2: classes are byte offsets from the subtable start; the left ones
    // include the offset of the value array.
    const unsigned header = 8, body = 8;
    const unsigned left_table = header + body;       // first glyph, count, 2 classes
    const unsigned right_table = left_table + 8;     // first glyph, count, 2 classes
    const unsigned array = right_table + 8;          // 2 x 2 values
    Bytes f2;
    f2.u16(4).u16(left_table).u16(right_table).u16(array);
    f2.u16(10).u16(2).u16(array).u16(array + 4);      // glyphs 10, 11 -> rows 0, 1
    f2.u16(20).u16(2).u16(0).u16(2);                  // glyphs 20, 21 -> columns 0, 1
    f2.i16(-1).i16(-2).i16(-3).i16(-4);
    Bytes sub2;
    sub2.u32(unsigned(header + f2.data.size())).u16(0x0002).u16(0).append(f2);

    // Format 3: glyph count, value count, class counts, flags, values, classes, indexes.
    Bytes f3;
    f3.u16(4).u8(2).u8(2).u8(2).u8(0);
    f3.i16(0).i16(-70);
    f3.u8(0).u8(1).u8(0).u8(0);   // left classes of glyphs 0..3
    f3.u8(0).u8(0).u8(1).u8(0);   // right classes of glyphs 0..3
    f3.u8(0).u8(0).u8(0).u8(1);   // [left][right] -> value index
    Bytes sub3;
    sub3.u32(unsigned(8 + f3.data.size())).u16(0x0003).u16(0).append(f3);

    Bytes vertical;
    const Bytes f0 = format0_body({{1, 2, 99}});
    vertical.u32(unsigned(8 + f0.data.size())).u16(0x8000).u16(0).append(f0);

    Bytes table;
    table.u32(0x00010000).u32(3).append(vertical).append(sub2).append(sub3);
    const KernTable kern = KernTable::parse(table.data);

    struct Case { unsigned left, right; int expected; };
    for (const Case c : {Case{1, 2, -70}, Case{10, 20, -1}, Case{10, 21, -2}, Case{11, 20, -3},
                         Case{11, 21, -4}, Case{1, 1, 0}, Case{3, 3, 0}, Case{7, 7, 0}}) {
        EXPECT_EQ(kern.kerning(std::uint16_t(c.left), std::uint16_t(c.right)), c.expected)
            << c.left << "," << c.right;
    }
}

TEST(KernTable, DamagedTablesNeverReadPastTheirEnd) {
    const Bytes good = ot_table({ot_subtable(0x0001, format0_body({{1, 2, -40}, {3, 4, 5}}))});
    for (std::size_t cut = 0; cut <= good.data.size(); ++cut) {
        const std::vector<std::uint8_t> part(good.data.begin(), good.data.begin() + long(cut));
        const KernTable kern = KernTable::parse(part);
        const int v = kern.kerning(1, 2);
        EXPECT_TRUE(v == 0 || v == -40) << cut;
    }
    EXPECT_EQ(KernTable::parse(good.data).kerning(3, 4), 5);
    const std::vector<std::uint8_t> wrong_version = {0, 7, 0, 1};
    EXPECT_EQ(KernTable::parse(wrong_version).subtable_count(), 0u);
}

}  // namespace
}  // namespace plume
