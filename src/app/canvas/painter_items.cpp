/*
 * Draws one board item into the toolkit's draw list according to its kind, using the rectangle,
 * fade and cache entry carried in ItemPaint. An image item finds its view texture through its
 * entry in the painter's cache. It then draws the textured quad, or a red error box or a grey
 * placeholder while no texture is loaded, and its guide lines on top. When it is the item being
 * cropped, the dimmed whole picture goes under it and two outlines go around it. Palettes, notes
 * and frames are built from filled rectangles, rounded through painter_shapes only when the zoom
 * makes the corners visible, and their text is scaled by the zoom and clipped to the item.
 */
#include "app/canvas/overlays.h"
#include "app/canvas/painter_items.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "app/geometry/guides.h"
#include "app/geometry/image_mesh.h"
#include "app/geometry/item_geometry.h"
#include "app/canvas/painter_colors.h"
#include "app/canvas/painter_shapes.h"
#include "app/canvas/painter_text.h"
#include "app/jobs/view_textures.h"
#include "board/look.h"
#include "base/text.h"
#include "filters/color.h"
#include "filters/view_mode.h"
#include "platform/gl_renderer.h"

namespace plume {
namespace {

// Draws the mesh as one textured quad from its first four vertices, tinted by the first vertex's
// colour alone, so the mesh must hold at least four vertices.
void add_mesh(ImDrawList& draw, const ImageMesh& mesh, ImTextureID texture) {
    const auto& v = mesh.vertices;
    auto uv = [](const MeshVertex& vertex) { return ImVec2(vertex.u, vertex.v); };
    // A crop is sampled only inside itself; the whole image needs no clamp beyond
    // the texture's clamped edges.
    const bool cropped = std::any_of(v.begin(), v.end(), [](const MeshVertex& vertex) {
        // A vertex is cropped when either coordinate lies strictly between the edges: (1, 0) is a
        // corner of the whole image, while (0.25, 0) marks a crop.
        return (vertex.u != 0.0f && vertex.u != 1.0f) || (vertex.v != 0.0f && vertex.v != 1.0f);
    });
    // The clamped state is opened before the quad and closed right after it, so the pair must stay
    // together around this one call.
    if (cropped) begin_clamped_image(draw);
    draw.AddImageQuad(texture, im(v[0].pos), im(v[1].pos), im(v[2].pos), im(v[3].pos), uv(v[0]), uv(v[1]), uv(v[2]),
                      uv(v[3]), v[0].color);
    if (cropped) end_clamped_image(draw);
}

// Paints the guide polylines twice: a wide dark line (black at alpha 140, width 3) and then a thin
// light one (white at alpha 220, width 1.2) over it, so the guide reads on light and dark pictures
// alike. Neither pass is faded, and the point buffer is reused for every polyline.
void paint_guide(const Item& item, const ScreenRect& rect, ImDrawList& draw) {
    if (item.guide == Guide::None) return;
    const GuidePolylines polylines = guide_polylines(item, rect);
    std::vector<ImVec2> points;
    for (int pass = 0; pass < 2; ++pass) {
        const ImU32 color = pass == 0 ? black_at(140) : white_at(220);
        const float width = pass == 0 ? 3.0f : 1.2f;
        for (const GuidePolyline& line : polylines) {
            points.clear();
            for (const ScreenPoint& p : line) points.push_back(im(p));
            draw.AddPolyline(points.data(), int(points.size()), color, ImDrawFlags_None, width);
        }
    }
}

// request_view_texture, remembered in the item's cache entry: the state itself is
// read afresh every frame, only finding it in the map is saved.
const TextureState& view_texture_of(BoardApp& app, FrameContext& frame, const ItemPaint& paint, ViewMode mode,
                                    PixelSize needed) {
    const std::string& file = paint.item.file;
    PainterItemEntry* entry = paint.cache;
    // A saved pointer is used only if the map's epoch, the view mode and the file all still match
    // what it was found for. Any change in one of them sends the lookup back to
    // request_view_texture.
    if (entry && entry->texture && entry->texture_epoch == app.view_textures.epoch() && entry->texture_mode == mode &&
        entry->texture_file == file) {
        // Even on a hit, the draw is still reported with the needed size, as a fresh request would
        // do.
        note_view_drawn(app, frame.repaint, file, mode, *entry->texture, needed);
        return *entry->texture;
    }
    TextureState& state = request_view_texture(app, frame.repaint, file, mode, needed);
    // Without a cache entry the map is searched every frame and nothing is saved.
    if (entry) {
        entry->texture = &state;
        entry->texture_epoch = app.view_textures.epoch();
        entry->texture_file = file;
        entry->texture_mode = mode;
    }
    return state;
}

}  // namespace

void paint_image_item(BoardApp& app, FrameContext& frame, const ItemPaint& paint, ImDrawList& draw) {
    const Item& item = paint.item;
    const ScreenRect& rect = paint.rect;
    const float f = paint.fade;
    // Only the one item whose id equals app.crop_item gets the crop view.
    const bool is_crop_item = app.crop_item == item.id;
    // The colour picker samples the plain view, whatever view the item shows.
    // An uncropped picture covers the item's rectangle.
    const bool cropped = is_crop_item || item_has_crop(item);
    // For a cropped item, the needed resolution comes from the quad of the whole picture, not from
    // the smaller visible crop. This keeps the texture sharp for the full image the crop is cut
    // from.
    const ScreenRect whole = cropped ? item_screen_quad(app.board.view, paint.canvas_top_left, item) : rect;
    const PixelSize needed = view_pixels_of(item, whole);
    // Only the request matters here; its state is not drawn.
    if (app.color_picker) request_view_texture(app, frame.repaint, item.file, ViewMode::Plain, needed);
    const TextureState& state = view_texture_of(app, frame, paint, view_mode_of(item), needed);
    // There are three outcomes: a loaded texture is drawn, a failure shows its message, and
    // anything else (still loading) shows a grey placeholder.
    if (const Texture* texture = loaded_texture(state)) {
        // The crop item first gets its whole picture with the crop removed, tinted grey 90 and
        // faded, and then the cropped picture at full brightness over it.
        if (is_crop_item) {
            Item uncropped = item;
            uncropped.crop = CropRect{};
            add_mesh(draw, image_item_mesh(texture->id(), whole, uncropped, faded(90, 90, 90, f)),
                     texture->imgui_id());
        }
        // white_at(255 f) is the premultiplied white tint that fades the picture as a whole; for
        // example f = 0.5 gives (128, 128, 128, 128).
        add_mesh(draw, image_item_mesh(texture->id(), rect, item, white_at(color_byte(255.0f * f))),
                 texture->imgui_id());
    } else if (const std::string* error = failure_text(state)) {
        // The error box and its text are not faded. The message is measured without wrapping and
        // centred on the rectangle's centre as one block at 12 points.
        draw.AddRectFilled(im(rect.min), im(rect.max), opaque(70, 30, 30));
        constexpr float kSize = 12.0f;
        ImFont* font = frame.fonts.pick(FontFamily::Proportional, kSize);
        const std::string shown = frame.fonts.atlas_text(*error);
        const ImVec2 text = font->CalcTextSizeA(kSize, FLT_MAX, 0.0f, shown.c_str());
        draw.AddText(font, kSize, ImVec2(rect.center().x - text.x * 0.5f, rect.center().y - text.y * 0.5f),
                     opaque(255, 128, 128), shown.c_str());
    } else {
        draw.AddRectFilled(im(rect.min), im(rect.max), faded(50, 50, 50, f));
    }
    // The guide is drawn after the picture or placeholder so that it lies on top.
    paint_guide(item, rect, draw);
    // Both outlines lie outside their rectangles: a 1-point grey line around the whole picture and
    // a 2-point white line around the crop. Neither is faded.
    if (is_crop_item) {
        stroke_outside(draw, whole, opaque(150, 150, 150), 1.0f);
        stroke_outside(draw, rect, opaque(255, 255, 255), 2.0f);
    }
}

// The hex line, a newline, then the lightness line, built from the colour's own bytes.
std::string palette_label(const Rgb& color) {
    return palette_hex_text(color) + "\n" + palette_lightness_text(lightness_of_rgb(color.r, color.g, color.b));
}

void paint_palette_item(const kind::Palette& palette, FrameContext& frame, const ItemPaint& paint, ImDrawList& draw) {
    const std::size_t count = palette.colors.size();
    // An empty palette draws nothing.
    if (count == 0) return;
    const ScreenRect& rect = paint.rect;
    // The strips of `palette_strip_rect`, which the colour picker reads its colours
    // from, made in one pass with the same arithmetic (keep the two in sync).
    const bool along_width = palette_strips_along_width(rect.width(), rect.height());
    const float n = float(count);
    const float step = (along_width ? rect.width() : rect.height()) / n;
    const float start = along_width ? rect.min.x : rect.min.y;
    auto strip = [&](std::size_t j) -> ScreenRect {
        // Both edges are computed from j by the same expression, so strip j's far edge equals
        // strip j+1's near edge exactly and no gaps or overlaps build up. For example, a width of
        // 300 split into 3 strips gives a step of 100, and strip 1 spans min.x+100 to min.x+200.
        const float a = start + float(j) * step;
        const float b = start + (float(j) + 1.0f) * step;
        if (along_width) return {{a, rect.min.y}, {b, rect.max.y}};
        return {{rect.min.x, a}, {rect.max.x, b}};
    };
    const ScreenRect first = strip(0);
    // Every strip has the same size, so the first strip's shorter side decides the labels for all
    // of them.
    const float m = std::min(first.width(), first.height());
    const std::uint8_t alpha = color_byte(255.0f * paint.fade);
    // Written as a negation so that a NaN side also takes the unlabelled path.
    if (!(m >= kPaletteLabelMinSide)) {
        // No labels: the strips go into the draw list in one reservation.
        if (alpha == 0) return;
        // Each strip uses 6 indices and 4 vertices, and exactly count PrimRect calls follow, which
        // fills the reservation.
        draw.PrimReserve(int(6 * count), int(4 * count));
        for (std::size_t j = 0; j < count; ++j) {
            const Rgb& c = palette.colors[j];
            const ScreenRect s = strip(j);
            draw.PrimRect(im(s.min), im(s.max), faded(c.r, c.g, c.b, paint.fade));
        }
        return;
    }
    // The label size is 13% of the strip's shorter side, kept within 9 to 14 points. For example,
    // m = 80 gives 10.4, and m = 200 gives 26, which is clamped to 14.
    const float size = std::clamp(0.13f * m, 9.0f, 14.0f);
    ImFont* font = frame.fonts.pick(FontFamily::Monospace, size);
    for (std::size_t j = 0; j < count; ++j) {
        const Rgb& c = palette.colors[j];
        const ScreenRect s = strip(j);
        draw.AddRectFilled(im(s.min), im(s.max), faded(c.r, c.g, c.b, paint.fade));
        const std::string label = palette_label(c);
        const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, label.c_str());
        // Light colours get a dark label and dark colours a light one. Labels are not faded.
        const ImU32 color = lightness_of_rgb(c.r, c.g, c.b) > kPaletteDarkLabelAbove ? black_at(200) : white_at(230);
        // The label's bottom, measured over both of its lines, sits 6 points above the strip's
        // bottom edge and 6 points in from its left edge.
        draw.AddText(font, size, ImVec2(s.min.x + 6.0f, s.max.y - 6.0f - extent.y), color, label.c_str());
    }
}

void paint_note_item(const kind::Note& note, const View& view, FrameContext& frame, const ItemPaint& paint,
                     ImDrawList& draw) {
    const ScreenRect& rect = paint.rect;
    const float z = view.zoom;
    const float f = paint.fade;
    const NoteColors& colors = note_colors_of(note.color);
    // The corner radius is 4 × zoom, clamped to 1–8 and truncated to whole points. For example,
    // zoom 0.6 gives 2.4, which becomes 2 and takes the rounded path, while zoom 0.3 gives 1.2,
    // which becomes 1 and takes the plain one.
    const float radius = std::trunc(std::clamp(4.0f * z, 1.0f, 8.0f));
    // The shadow drops 2 points per unit of zoom, and never more than 4.
    const float drop = 2.0f * std::min(z, 2.0f);
    const ImVec2 shadow_min(rect.min.x, rect.min.y + drop), shadow_max(rect.max.x, rect.max.y + drop);
    const ImU32 shadow = black_at(color_byte(70.0f * f));
    const ImU32 body = faded(colors.body.r, colors.body.g, colors.body.b, f);
    if (!(radius > kPlainCornerRadius)) {
        // The shadow and then the body are batched and written when plain goes out of scope at the
        // end of this block, in that order, so the body covers the shadow.
        PlainRects plain(draw);
        plain.fill(shadow_min, shadow_max, shadow);
        plain.fill(im(rect.min), im(rect.max), body);
    } else {
        fill_rounded_rect(draw, shadow_min, shadow_max, shadow, radius);
        fill_rounded_rect(draw, im(rect.min), im(rect.max), body, radius);
    }
    // Text is drawn at 18 × zoom and skipped while the editor shows it or below 3 points; for
    // example, zoom 0.15 gives 2.7, so no text.
    const float size = 18.0f * z;
    if (paint.editing || size < 3.0f) return;
    const bool empty = trim_white_space(note.text).empty();
    const Rgb& t = colors.text;
    ImU32 color;
    if (empty) {
        // The placeholder uses the text colour at 45% with alpha 115 (about 45% of 255), so it
        // stays premultiplied; each byte is then scaled by the fade.
        color = IM_COL32(color_byte(color_byte(t.r * 0.45f) * f), color_byte(color_byte(t.g * 0.45f) * f),
                         color_byte(color_byte(t.b * 0.45f) * f), color_byte(115.0f * f));
    } else {
        color = faded(t.r, t.g, t.b, f);
    }
    const std::string text = frame.fonts.atlas_text(empty ? std::string_view("Empty note") : std::string_view(note.text));
    ImFont* font = frame.fonts.pick(FontFamily::Proportional, size);
    const ImVec4 clip(rect.min.x, rect.min.y, rect.max.x, rect.max.y);
    // The lines the note's height was measured by (and the export draws), broken in
    // board units, so that every zoom shows the same lines.
    const NoteLines lines = note_text_lines(frame.fonts, text, paint.item.size.x);
    // The inset is scaled by the zoom, and each line then advances by the drawn size.
    const float left = rect.min.x + kNoteInset * z;
    float top = rect.min.y + kNoteInset * z;
    for (const NoteLine& line : lines.lines) {
        // Lines whose top lies below the note are not drawn; a line only partly inside is cut by
        // the clip rectangle.
        if (top > rect.max.y) break;
        // An empty line draws nothing but still takes up its height.
        if (line.end > line.begin) {
            draw.AddText(font, size, ImVec2(left, top), color, text.data() + line.begin, text.data() + line.end, 0.0f,
                         &clip);
        }
        top += size;
    }
}

void paint_frame_item(const kind::Frame& frame_kind, const View& view, FrameContext& frame, const ItemPaint& paint,
                      ImDrawList& draw) {
    const ScreenRect& rect = paint.rect;
    const float z = view.zoom;
    const float f = paint.fade;
    // The corner radius is 6 × zoom, clamped to 1–10 and truncated to whole points.
    const float radius = std::trunc(std::clamp(6.0f * z, 1.0f, 10.0f));
    // The title bar never extends past the frame's bottom, even when the frame is shorter than a
    // full bar.
    const float bar = std::min(kFrameTitleBarHeight * z, rect.height());
    const ImVec2 bar_max(rect.max.x, rect.min.y + bar);
    // Body and bar are translucent premultiplied white, at alpha 10 and 22 before fading.
    const ImU32 body = white_at(color_byte(10.0f * f));
    const ImU32 title_bar = white_at(color_byte(22.0f * f));
    // Inside the rectangle: the stroke's centre line runs half its width in.
    constexpr float kOutline = 1.5f;
    const ImVec2 outline_min(rect.min.x + kOutline * 0.5f, rect.min.y + kOutline * 0.5f);
    const ImVec2 outline_max(rect.max.x - kOutline * 0.5f, rect.max.y - kOutline * 0.5f);
    const std::uint8_t grey = color_byte(95.0f * f);
    const ImU32 outline = IM_COL32(grey, grey, grey, color_byte(255.0f * f));
    if (!(radius > kPlainCornerRadius)) {
        PlainRects plain(draw);
        plain.fill(im(rect.min), im(rect.max), body);
        // The bar is filled after the body, so the bar's whiter layer lies on top.
        plain.fill(im(rect.min), bar_max, title_bar);
        plain.stroke(outline_min, outline_max, outline, kOutline);
    } else {
        fill_rounded_rect(draw, im(rect.min), im(rect.max), body, radius);
        // Only the bar's top corners are rounded, so its lower edge runs straight across the body.
        fill_rounded_rect(draw, im(rect.min), bar_max, title_bar, radius, ImDrawFlags_RoundCornersTop);
        stroke_rounded_rect(draw, outline_min, outline_max, outline, radius, kOutline);
    }
    const float size = 19.0f * z;
    // The title is skipped while it is being edited or when it would be below 4 points.
    if (paint.editing || size < 4.0f) return;
    ImFont* font = frame.fonts.pick(FontFamily::Proportional, size);
    const std::string title = frame.fonts.atlas_text(frame_kind.title);
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, title.data(), title.data() + title.size());
    const ImVec4 clip(rect.min.x, rect.min.y, bar_max.x, bar_max.y);
    // The title is inset 10 × zoom from the left, centred vertically in the bar, and clipped to
    // the bar. Its colour is not faded.
    draw.AddText(font, size, ImVec2(rect.min.x + 10.0f * z, rect.min.y + (bar - extent.y) * 0.5f),
                 opaque(235, 235, 235), title.data(), title.data() + title.size(), 0.0f, &clip);
}

}  // namespace plume
