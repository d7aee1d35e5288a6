#pragma once
// What the canvas painter remembers from one frame to the next so that a frame of
// thousands of items stays cheap: per item, where the state of its view texture lives
// and its note's measured height, and a buffer for the paint order. Nothing here
// changes what is painted: every entry is checked against the item it was made for
// (id, file, view mode, note text and width) and is made afresh when any differs.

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
    // The view texture: the state of (file, mode) in `view_textures`, which a reply
    // that is taken in updates in place. Null until the image is first drawn.
    std::string file;
    ViewMode mode = ViewMode::Plain;
    const TextureState* texture = nullptr;
    // The note height: what `note_height_for_text` gave for this text and width with
    // these fonts in this build of the atlas. NaN until measured.
    std::string note_text;
    float note_width = NAN;
    const void* note_fonts = nullptr;
    std::uint64_t note_fonts_generation = 0;
    float note_height = NAN;
};

struct PainterCache {
    // The view textures the pointers above point into, as they were when the pointers
    // were taken. The map only grows during a board (a key is never removed) and is
    // emptied at a board switch, which raises `BoardApp::generation`; when either
    // differs, every texture pointer is dropped before it is used.
    std::uint64_t generation = 0;
    std::size_t view_count = 0;
    std::vector<PainterItemEntry> items;  // by index in the board's item list
    std::vector<std::size_t> order;       // the paint order, kept for its buffer
};

}  // namespace plume
