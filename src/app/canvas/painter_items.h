#pragma once
// Drawing of one item by its kind, for the canvas painter. Each function draws into
// `draw` within the item's screen rectangle and fades the item's own fills by `fade`.

#include <imgui.h>

#include "app/core/board_app.h"
#include "platform/application.h"

namespace plume {

struct ItemPaint {
    const Item& item;
    ScreenRect rect;     // the item's screen rectangle
    ScreenPoint canvas_top_left;
    float fade = 1.0f;   // window opacity, dimmed further when a search does not find it
    bool editing = false;  // its text is in the editor
    PainterItemEntry* cache = nullptr;  // the item's entry in the painter's cache, if any
};

// Requests the view texture (and the plain view for the colour picker) and draws the
// image in its texture state, the crop view when it is the crop item, then its guide.
void paint_image_item(BoardApp& app, FrameContext& frame, const ItemPaint& paint, ImDrawList& draw);
void paint_palette_item(const kind::Palette& palette, FrameContext& frame, const ItemPaint& paint, ImDrawList& draw);
void paint_note_item(const kind::Note& note, const View& view, FrameContext& frame, const ItemPaint& paint,
                     ImDrawList& draw);
void paint_frame_item(const kind::Frame& frame_kind, const View& view, FrameContext& frame, const ItemPaint& paint,
                      ImDrawList& draw);

// The label of a palette strip: "#RRGGBB\nL* n".
std::string palette_label(const Rgb& color);

}  // namespace plume
