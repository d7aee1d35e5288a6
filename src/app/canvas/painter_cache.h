#pragma once
// What the canvas painter remembers from one frame to the next so that a frame of
// thousands of items stays cheap: per item, its note's measured height, and a buffer
// for the paint order. Nothing here changes what is painted: every entry is checked
// against the item it was made for (id, note text and width, fonts) and is made afresh
// when any differs.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>


namespace plume {

struct PainterItemEntry {
    std::uint64_t item_id = 0;  // the item the entry was made for
    // The note height: what `note_height_for_text` gave for this text and width with
    // these fonts in this build of the atlas. NaN until measured.
    std::string note_text;
    float note_width = NAN;
    const void* note_fonts = nullptr;
    std::uint64_t note_fonts_generation = 0;
    float note_height = NAN;
};

struct PainterCache {
    std::vector<PainterItemEntry> items;  // by index in the board's item list
    std::vector<std::size_t> order;       // the paint order, kept for its buffer
};

}  // namespace plume
