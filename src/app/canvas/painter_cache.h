#pragma once
// What the canvas painter remembers from one frame to the next so that a frame of
// thousands of items stays cheap: per item, its note's measured height and where its
// view texture's state is, and a buffer for the paint order. Nothing here changes what
// is painted: every entry is checked against the item it was made for (id, note text
// and width, fonts, file and view, the texture map's epoch) and is made afresh when
// any differs.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/jobs/texture_state.h"
#include "filters/view_mode.h"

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
    // The state of the item's view texture in the app's map, as `request_view_texture`
    // gave it for this file and view while the map had this epoch.
    TextureState* texture = nullptr;
    std::uint64_t texture_epoch = 0;
    std::string texture_file;
    ViewMode texture_mode = ViewMode::Plain;
};

struct PainterCache {
    std::vector<PainterItemEntry> items;  // by index in the board's item list
    std::vector<std::size_t> order;       // the paint order, kept for its buffer
};

}  // namespace plume
