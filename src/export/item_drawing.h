#pragma once
// Drawing one exported item of each kind into the canvas at its pixel rectangle.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.h"
#include "base/result.h"
#include "board/look.h"
#include "board/records.h"
#include "export/pixel_canvas.h"
#include "export/export_layout.h"
#include "export/font.h"
#include "export/note_text.h"

namespace plume {

// ---- Images ---------------------------------------------------------------

// The pixels a crop keeps of a Wi × Hi image: fractions rounded, an empty side
// raised to 1, then limited to the image.
struct CropPixels {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const CropPixels&) const = default;
};
CropPixels crop_pixels(std::uint32_t width, std::uint32_t height, const CropRect& crop);

// Decodes the item's file from the images folder (format by its extension),
// renders its view, crops, turns, mirrors, resizes to the rectangle and blends it
// onto the canvas. The decoded image is released before returning. A file that
// cannot be read or decoded gives "{file}: {reason}"; a file name that is not a plain
// name inside the folder is not opened and gives "not an image file name: {file}".
// A raised `cancel` ends it between two steps with kExportCancelled, the canvas untouched.
Status draw_image_item(RgbaImage& canvas, const Item& item, const PixelRect& rect,
                       const std::filesystem::path& images_dir, const CancelToken& cancel);

// ---- Palettes -------------------------------------------------------------

// The strip of colour i of n: side by side when the rectangle is at least as wide
// as high, else stacked. Neighbours may overlap by a pixel.
PixelRect palette_strip(const PixelRect& rect, std::size_t i, std::size_t n);

void draw_palette_item(RgbaImage& canvas, Font& font, const kind::Palette& palette, const PixelRect& rect);

// ---- Notes ----------------------------------------------------------------

// The texts of the note's lines as the canvas breaks them (break_note_lines with the
// canvas's advances, at the item's width in board units), ready to lay out.
std::vector<std::string> note_line_texts(std::string_view text, float board_width, NoteTextMeasure& measure);

// The body fill and the canvas's lines, one text size apart, those that fit wholly
// above the bottom inset (all of them at the height the canvas gives the note).
void draw_note_item(RgbaImage& canvas, Font& font, NoteTextMeasure& measure, const Item& item,
                    const kind::Note& note, const PixelRect& rect, const ExportSizes& sizes);

// ---- Frames ---------------------------------------------------------------

// Lightened body and title bar, the border and the title (not cut to the width).
void draw_frame_item(RgbaImage& canvas, Font& font, const kind::Frame& frame, const PixelRect& rect,
                     const ExportSizes& sizes);

}  // namespace plume
