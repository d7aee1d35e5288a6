/*
 * Parses a TrueType kern table into a list of horizontal subtables and answers pair kerning from
 * them. parse copies the bytes, reads either header and walks the subtables in order. Format 0
 * pairs are copied out, sorted and deduplicated, while formats 2 and 3 keep only their offsets
 * into the owned copy and are decoded on every lookup. kerning asks each kept subtable in table
 * order and returns the first hit. Every read goes through Reader, which gives nothing for bytes
 * past the end.
 */
#include "export/kern_table.h"

#include <algorithm>

namespace plume {
namespace {

// Big-endian reads that give nothing past the end of the data.
struct Reader {
    std::span<const std::uint8_t> data;

    bool has(std::size_t offset, std::size_t count) const {
        // Offset is checked first, so the subtraction cannot wrap, and offset + count is never
        // computed, so it cannot overflow.
        return offset <= data.size() && count <= data.size() - offset;
    }
    std::optional<std::uint8_t> u8(std::size_t offset) const {
        if (!has(offset, 1)) return std::nullopt;
        return data[offset];
    }
    std::optional<std::uint16_t> u16(std::size_t offset) const {
        if (!has(offset, 2)) return std::nullopt;
        // For example, bytes 0x01 0x02 read as 0x0102.
        return std::uint16_t(data[offset] << 8 | data[offset + 1]);
    }
    std::optional<std::uint32_t> u32(std::size_t offset) const {
        if (!has(offset, 4)) return std::nullopt;
        return std::uint32_t(data[offset]) << 24 | std::uint32_t(data[offset + 1]) << 16 |
               std::uint32_t(data[offset + 2]) << 8 | data[offset + 3];
    }
};

constexpr std::uint32_t kAppleVersion = 0x00010000;

}  // namespace

KernTable KernTable::parse(std::span<const std::uint8_t> table) {
    KernTable result;
    // The copy outlives the caller's span, since formats 2 and 3 read it at lookup time; Reader
    // views this copy.
    result.bytes_.assign(table.begin(), table.end());
    const Reader in{result.bytes_};

    const auto version16 = in.u16(0);
    if (!version16) return result;
    // A nonzero 16-bit version is accepted only when the 32 bits read 1.0. For example, 0x0001
    // 0x0000 is Apple, 0x0000 is OpenType and 0x0001 0x0002 is rejected.
    const bool apple = in.u32(0) == kAppleVersion;
    if (!apple && *version16 != 0) return result;

    std::uint32_t count = 0;
    std::size_t offset = 0;
    if (apple) {
        const auto n = in.u32(4);
        if (!n) return result;
        count = *n;
        offset = 8;
    } else {
        const auto n = in.u16(2);
        if (!n) return result;
        count = *n;
        offset = 4;
    }

    // The loop stops at the stated count or at the end of the data, whichever comes first.
    for (std::uint32_t i = 0; i < count && in.has(offset, 1); ++i) {
        // Subtable header: OpenType (version, length, coverage), Apple (length, coverage, tuple).
        std::size_t length = 0;
        std::uint8_t format = 0;
        bool horizontal = false;
        std::size_t header = 0;
        if (apple) {
            const auto len = in.u32(offset);
            const auto coverage = in.u16(offset + 4);
            if (!len || !coverage) break;
            length = *len;
            // Apple keeps the format in the low byte of coverage and its flags in the high bits.
            format = std::uint8_t(*coverage & 0xFF);
            const bool vertical = *coverage & 0x8000;
            const bool cross_stream = *coverage & 0x4000;
            const bool variation = *coverage & 0x2000;
            horizontal = !vertical && !cross_stream && !variation;
            header = 8;
        } else {
            const auto len = in.u16(offset + 2);
            const auto coverage = in.u16(offset + 4);
            if (!len || !coverage) break;
            length = *len;
            // OpenType keeps the format in the high byte; bit 0 marks horizontal and bit 2
            // cross-stream.
            format = std::uint8_t(*coverage >> 8);
            const bool cross_stream = *coverage & 0x0004;
            horizontal = (*coverage & 0x0001) && !cross_stream;
            header = 6;
        }

        Subtable sub;
        sub.format = format;
        sub.begin = offset;
        sub.body = header;
        // The length is held to the bytes left, so a stated length past the end still gives a view
        // that lookup can take.
        sub.length = std::min<std::size_t>(length, in.data.size() - offset);

        if (horizontal && format == 0) {
            // The 16-bit length of an OpenType subtable overflows for large pair
            // lists, so the pair count decides how far the pairs go.
            const auto pairs = in.u16(offset + header);
            // The pairs follow four 16-bit fields (the pair count and three search fields), hence
            // the 8 bytes.
            const std::size_t first = offset + header + 8;
            // A subtable whose pair count cannot be read is not kept, though the walk still moves
            // past it.
            if (pairs) {
                for (std::size_t p = 0; p < *pairs; ++p) {
                    const std::size_t at = first + p * 6;
                    const auto left = in.u16(at), right = in.u16(at + 2), value = in.u16(at + 4);
                    // A pair cut off by the end of the data ends the list; the pairs before it are
                    // kept.
                    if (!left || !right || !value) break;
                    sub.pairs.push_back({std::uint32_t(*left) << 16 | *right, std::int16_t(*value)});
                }
                // The stable sort keeps entries with equal keys in table order, so unique keeps
                // the one listed first.
                std::stable_sort(sub.pairs.begin(), sub.pairs.end(),
                                 [](const Pair& a, const Pair& b) { return a.key < b.key; });
                const auto last = std::unique(sub.pairs.begin(), sub.pairs.end(),
                                              [](const Pair& a, const Pair& b) { return a.key == b.key; });
                sub.pairs.erase(last, sub.pairs.end());
                result.subtables_.push_back(std::move(sub));
            }
            const std::size_t pair_end = first + std::size_t(pairs.value_or(0)) * 6;
            // OpenType moves on by the stated length or the end of the pairs, whichever is
            // further. For example, 12000 pairs span 72014 bytes from the subtable start, more
            // than a 16-bit length can state.
            offset += apple ? length : std::max(length, pair_end - offset);
        } else {
            if (horizontal && (format == 2 || format == 3)) result.subtables_.push_back(std::move(sub));
            offset += length;
        }
        if (length == 0) break;  // a zero length would repeat the same subtable forever
    }
    return result;
}

std::optional<std::int16_t> KernTable::lookup(const Subtable& sub, std::uint16_t left,
                                              std::uint16_t right) const {
    if (sub.format == 0) {
        const std::uint32_t key = std::uint32_t(left) << 16 | right;
        const auto it = std::lower_bound(sub.pairs.begin(), sub.pairs.end(), key,
                                         [](const Pair& p, std::uint32_t k) { return p.key < k; });
        if (it == sub.pairs.end() || it->key != key) return std::nullopt;
        return it->value;
    }

    // Formats 2 and 3 read inside the subtable's own bytes, so every offset in them counts from
    // its start.
    const Reader in{std::span(bytes_).subspan(sub.begin, sub.length)};
    const std::size_t b = sub.body;
    if (sub.format == 2) {
        // Class values are byte offsets from the start of the subtable; the left
        // one already includes the offset of the value array.
        const auto left_table = in.u16(b + 2), right_table = in.u16(b + 4), array = in.u16(b + 6);
        if (!left_table || !right_table || !array) return std::nullopt;
        const auto class_of = [&](std::size_t table, std::uint16_t glyph) -> std::uint16_t {
            const auto first = in.u16(table), count = in.u16(table + 2);
            // A glyph outside the class table's range gets class 0.
            if (!first || !count || glyph < *first || glyph - *first >= *count) return 0;
            return in.u16(table + 4 + std::size_t(glyph - *first) * 2).value_or(0);
        };
        const std::uint16_t left_class = class_of(*left_table, left);
        // Left class values already include the array's offset, so one below it would point before
        // the array and is refused.
        if (left_class < *array) return std::nullopt;
        // The value lies at the left class plus the right class, both byte offsets. For example, a
        // left class of 0x40 and a right class of 4 read at 0x44.
        const auto value = in.u16(std::size_t(left_class) + class_of(*right_table, right));
        if (!value) return std::nullopt;
        return std::int16_t(*value);
    }
    if (sub.format == 3) {
        const auto glyphs = in.u16(b);
        const auto values = in.u8(b + 2), left_classes = in.u8(b + 3), right_classes = in.u8(b + 4);
        if (!glyphs || !values || !left_classes || !right_classes) return std::nullopt;
        // Glyphs at or past the stated glyph count have no class entry.
        if (left >= *glyphs || right >= *glyphs) return std::nullopt;
        const std::size_t value_table = b + 6;
        // After six header bytes come the 16-bit values, then one left-class byte per glyph, one
        // right-class byte per glyph, and one index byte per class pair.
        const std::size_t left_table = value_table + std::size_t(*values) * 2;
        const std::size_t right_table = left_table + *glyphs;
        const std::size_t index_table = right_table + *glyphs;
        const auto lc = in.u8(left_table + left), rc = in.u8(right_table + right);
        if (!lc || !rc || *lc >= *left_classes || *rc >= *right_classes) return std::nullopt;
        // Indices are stored in rows of right classes. For example, lc 2 and rc 1 with 3 right
        // classes read entry 7.
        const auto index = in.u8(index_table + std::size_t(*lc) * *right_classes + *rc);
        if (!index || *index >= *values) return std::nullopt;
        const auto value = in.u16(value_table + std::size_t(*index) * 2);
        if (!value) return std::nullopt;
        return std::int16_t(*value);
    }
    return std::nullopt;
}

std::int16_t KernTable::kerning(std::uint16_t left, std::uint16_t right) const {
    for (const Subtable& sub : subtables_) {
        // An empty optional means this subtable has no entry for the pair, so the next one is
        // asked. A stored 0 is a hit and ends the search.
        if (const auto value = lookup(sub, left, right)) return *value;
    }
    return 0;
}

}  // namespace plume
