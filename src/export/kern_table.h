#pragma once
// The horizontal pair kerning of a TrueType `kern` table, in font units.
// Both table headers are read: the OpenType one (version 0, 16-bit counts) and the
// older Apple one (version 1.0, 32-bit counts). Subtables of formats 0, 2 and 3
// that kern along the line are kept, in table order; vertical, cross-stream and
// variation subtables are ignored. Malformed data is dropped subtable by subtable,
// never read out of bounds.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace plume {

class KernTable {
public:
    KernTable() = default;  // no table: every pair kerns by 0
    static KernTable parse(std::span<const std::uint8_t> table);

    // The value of the first subtable that holds one for the ordered pair, else 0.
    std::int16_t kerning(std::uint16_t left, std::uint16_t right) const;

    std::size_t subtable_count() const { return subtables_.size(); }

private:
    struct Pair {
        std::uint32_t key;  // left << 16 | right
        std::int16_t value;
    };
    struct Subtable {
        std::uint8_t format = 0;
        std::size_t begin = 0;   // offset of the subtable, its header included, in bytes_
        std::size_t length = 0;  // bytes of the subtable that lie inside the table
        std::size_t body = 0;    // offset of the format's own fields from begin
        std::vector<Pair> pairs; // format 0, sorted by key, the first entry of a key kept
    };
    std::optional<std::int16_t> lookup(const Subtable& sub, std::uint16_t left,
                                       std::uint16_t right) const;

    std::vector<std::uint8_t> bytes_;  // owned copy of the table (formats 2 and 3 read it)
    std::vector<Subtable> subtables_;
};

}  // namespace plume
