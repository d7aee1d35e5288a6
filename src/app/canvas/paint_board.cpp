// The canvas painter, in this order: background, dot grid, end of crop mode when its
// item is gone, the items in paint order (with outlines and handles), badges, tag
// chips, snap guides, and the note heights measured on the way. The overlays above
// them are painted later in the frame, once the windows over the canvas are laid out.
#include "app/canvas/canvas.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "app/geometry/item_geometry.h"
#include "app/canvas/painter_colors.h"
#include "app/canvas/painter_items.h"
#include "app/canvas/painter_order.h"
#include "app/organize/search.h"
#include "board/look.h"
#include "app/canvas/painter_shapes.h"
#include "app/canvas/painter_text.h"
#include "platform/fonts.h"

namespace plume {
namespace {

void paint_grid(const View& view, float opacity, const ScreenRect& canvas, ImDrawList& draw) {
    const float s = grid_spacing(view.zoom);
    const float ox = canvas.min.x + view.offset.x;
    const float oy = canvas.min.y + view.offset.y;
    if (!(s > 0.0f) || !std::isfinite(ox) || !std::isfinite(oy)) return;
    const ImU32 color = faded(48, 50, 54, opacity);
    // The first dot is drawn by the toolkit; every other one is a copy of its
    // vertices moved to its place, which spares the tessellation of each dot.
    int first_vtx = -1, vtx_count = 0, first_idx = 0, idx_count = 0;
    unsigned first_base = 0;
    ImVec2 first_centre;
    auto dot = [&](ImVec2 centre) {
        if (first_vtx < 0) {
            first_vtx = draw.VtxBuffer.Size;
            first_idx = draw.IdxBuffer.Size;
            const unsigned base = draw._VtxCurrentIdx;
            draw.AddCircleFilled(centre, 1.2f, color);
            vtx_count = draw.VtxBuffer.Size - first_vtx;
            idx_count = draw.IdxBuffer.Size - first_idx;
            // A draw command split inside the dot would leave indices that do not
            // count from `base`: then every dot is drawn by the toolkit.
            if (draw._VtxCurrentIdx != base + unsigned(vtx_count)) first_vtx = -2;
            first_base = base;
            first_centre = centre;
            return;
        }
        if (first_vtx == -2 || vtx_count == 0) {
            draw.AddCircleFilled(centre, 1.2f, color);
            return;
        }
        const ImVec2 d(centre.x - first_centre.x, centre.y - first_centre.y);
        // PrimReserve may grow the buffers and start counting vertices from 0 again:
        // read the first dot through them afresh, and the base after it.
        draw.PrimReserve(idx_count, vtx_count);
        const unsigned base = draw._VtxCurrentIdx;
        for (int k = 0; k < idx_count; ++k) {
            draw.PrimWriteIdx(ImDrawIdx(base + (unsigned(draw.IdxBuffer[first_idx + k]) - first_base)));
        }
        for (int k = 0; k < vtx_count; ++k) {
            const ImDrawVert& v = draw.VtxBuffer[first_vtx + k];
            draw.PrimWriteVtx(ImVec2(v.pos.x + d.x, v.pos.y + d.y), v.uv, v.col);
        }
    };
    // Whole multiples of s from the board origin, first at or after the canvas edge.
    // The first one's place comes from the remainder of the offset, and the rows and
    // columns are counted, so an offset far beyond the float steps of s (1e30, say)
    // still draws a bounded grid.
    auto first_at_or_after = [s](double origin, float edge) {
        double phase = std::fmod(origin - double(edge), double(s));
        if (phase < 0.0) phase += double(s);
        return double(edge) + phase;
    };
    const double x0 = first_at_or_after(ox, canvas.min.x);
    const double y0 = first_at_or_after(oy, canvas.min.y);
    const double columns = std::ceil((double(canvas.max.x) - x0) / double(s));
    const double rows = std::ceil((double(canvas.max.y) - y0) / double(s));
    if (!(columns > 0.0) || !(rows > 0.0) || columns * rows > 4.0e6) return;
    for (int j = 0; j < int(rows); ++j) {
        const float y = float(y0 + double(j) * double(s));
        if (y >= canvas.max.y) break;
        if (y < canvas.min.y) continue;
        for (int i = 0; i < int(columns); ++i) {
            const float x = float(x0 + double(i) * double(s));
            if (x >= canvas.max.x) break;
            if (x < canvas.min.x) continue;
            dot(ImVec2(x, y));
        }
    }
}

// Badges and chips are placed from the item's corners: an item beyond the float range
// on the screen (a huge zoom or size) has none to place them at.
bool finite_rect(const ScreenRect& rect) {
    return std::isfinite(rect.min.x) && std::isfinite(rect.min.y) && std::isfinite(rect.max.x) &&
           std::isfinite(rect.max.y);
}

// Lock and pin badges in the item's top-right corner, the first icon nearest it.
void paint_badges(const Item& item, const ScreenRect& rect, FrameContext& frame, ImDrawList& draw) {
    if (!finite_rect(rect) || !(rect.width() >= 36.0f && rect.height() >= 36.0f)) return;
    const std::pair<bool, std::string> pairs[] = {{item.locked, frame.fonts.atlas_text("🔒")},
                                                  {item.pinned.has_value(), frame.fonts.atlas_text("📌")}};
    const std::vector<std::string> icons = collect_item_badge_icons(pairs);
    constexpr float kSize = 11.0f;
    ImFont* font = frame.fonts.pick(FontFamily::Proportional, kSize);
    for (std::size_t i = 0; i < icons.size(); ++i) {
        const ImVec2 centre(rect.max.x - 13.0f - 24.0f * float(i), rect.min.y + 13.0f);
        draw.AddCircleFilled(centre, 10.0f, black_at(170));
        const ImVec2 extent = font->CalcTextSizeA(kSize, FLT_MAX, 0.0f, icons[i].c_str());
        draw.AddText(font, kSize, ImVec2(centre.x - extent.x * 0.5f, centre.y - extent.y * 0.5f), white_at(255),
                     icons[i].c_str());
    }
}

// One row of tag chips under the item; the row ends at the first chip that does not fit.
void paint_tag_chips(const Item& item, const ScreenRect& rect, FrameContext& frame, ImDrawList& draw) {
    constexpr float kSize = 11.5f;
    ImFont* font = frame.fonts.pick(FontFamily::Proportional, kSize);
    if (!finite_rect(rect)) return;
    const float limit = std::max(rect.max.x, rect.min.x + 160.0f);
    float x = rect.min.x;
    const float y = rect.max.y + 6.0f;
    for (const std::string& raw_tag : item.tags) {
        const std::string tag = frame.fonts.atlas_text(raw_tag);
        const ImVec2 extent = font->CalcTextSizeA(kSize, FLT_MAX, 0.0f, tag.data(), tag.data() + tag.size());
        const float right = x + extent.x + 12.0f;
        if (right > limit) break;
        draw.AddRectFilled(ImVec2(x, y), ImVec2(right, y + extent.y + 4.0f), opaque(58, 62, 72), 8.0f);
        draw.AddText(font, kSize, ImVec2(x + 6.0f, y + 2.0f), opaque(225, 225, 225), tag.data(),
                     tag.data() + tag.size());
        x = right + 4.0f;
    }
}

void paint_selection(const Item& item, const ScreenRect& rect, ImDrawList& draw) {
    const ScreenRect grown{{rect.min.x - 2.0f, rect.min.y - 2.0f}, {rect.max.x + 2.0f, rect.max.y + 2.0f}};
    stroke_outside(draw, grown, opaque(0, 0, 0), 2.0f);
    stroke_outside(draw, rect, opaque(90, 160, 255), 2.0f);
    if (item.locked) return;
    const ImVec2 corner = im(rect.max);
    draw.AddRectFilled(ImVec2(corner.x - 6.0f, corner.y - 6.0f), ImVec2(corner.x + 6.0f, corner.y + 6.0f),
                       opaque(90, 160, 255), 2.0f);
}

// The height `note_height_for_text` gives the note, measured again only when its text,
// its width or the fonts changed since the item's cache entry took it.
float note_height(PainterItemEntry& entry, TextHeightCache& cache, UiFonts& fonts, const std::string& text,
                  float width) {
    const std::uint64_t generation = fonts.generation();
    if (entry.note_fonts == &fonts && entry.note_fonts_generation == generation && entry.note_width == width &&
        entry.note_text == text) {
        return entry.note_height;
    }
    const float h = note_height_for_text(cache, fonts, text, width);
    entry.note_text = text;
    entry.note_width = width;
    entry.note_fonts = &fonts;
    entry.note_fonts_generation = generation;
    entry.note_height = h;
    return h;
}

bool crop_item_exists(const BoardApp& app) { return find_item(app.board, *app.crop_item) != nullptr; }

}  // namespace

void paint_board(BoardApp& app, FrameContext& frame, const ScreenRect& canvas) {
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.PushClipRect(im(canvas.min), im(canvas.max), true);
    const float opacity = app.board.window.opacity;
    const View& view = app.board.view;

    draw.AddRectFilled(im(canvas.min), im(canvas.max), faded(kBoardBackground.r, kBoardBackground.g, kBoardBackground.b, opacity));
    paint_grid(view, opacity, canvas, draw);
    if (app.crop_item && !crop_item_exists(app)) app.crop_item.reset();

    TextHeightCache& text_cache = app.text_heights;
    std::vector<std::pair<std::uint64_t, float>> note_heights;
    std::vector<std::pair<const Item*, ScreenRect>> badges;
    std::vector<std::pair<const Item*, ScreenRect>> chips;
    const std::optional<ScreenPoint>& hover = frame.input.pointer;

    PainterCache& cache = app.painter_cache;
    cache.items.resize(app.board.items.size());

    // Painting changes no item (note heights are applied afterwards), so the items are
    // read in place instead of copied.
    paint_order_indices(app.board.items, cache.order);
    for (std::size_t index : cache.order) {
        const Item& item = app.board.items[index];
        PainterItemEntry& entry = cache.items[index];
        if (entry.item_id != item.id) {
            entry = PainterItemEntry{};
            entry.item_id = item.id;
        }
        const ScreenRect rect = item_screen_rect(item, view, canvas.min);
        if (const auto* note = std::get_if<kind::Note>(&item.kind)) {
            const float h = note_height(entry, text_cache, frame.fonts, note->text, item.size.x);
            if (std::fabs(h - item.size.y) > 0.5f) note_heights.emplace_back(item.id, h);
        }
        // Only items on the canvas are drawn or ask for textures; NaN fails the test.
        if (!rect.intersects(canvas)) continue;
        const bool selected = app.selection.contains(item.id);
        const bool editing = app.text_edit.editing_item == item.id;
        if (!item.tags.empty() && (selected || (hover && rect.contains(*hover)))) chips.emplace_back(&item, rect);
        if (item.locked || item.pinned) badges.emplace_back(&item, rect);

        const float fade = app.search_bar.dimming.dimmed(item, app.search_bar.search_query) ? 0.18f * opacity : opacity;
        const ItemPaint paint{item, rect, canvas.min, fade, editing, &entry};
        std::visit(
            [&](const auto& payload) {
                using K = std::decay_t<decltype(payload)>;
                if constexpr (std::is_same_v<K, kind::Image>) {
                    paint_image_item(app, frame, paint, draw);
                } else if constexpr (std::is_same_v<K, kind::Palette>) {
                    paint_palette_item(payload, frame, paint, draw);
                } else if constexpr (std::is_same_v<K, kind::Note>) {
                    paint_note_item(payload, view, frame, paint, draw);
                } else {
                    paint_frame_item(payload, view, frame, paint, draw);
                }
            },
            item.kind);
        const bool is_crop_item = app.crop_item == item.id && std::holds_alternative<kind::Image>(item.kind);
        if (selected && !is_crop_item && finite_rect(rect)) paint_selection(item, rect, draw);
    }

    for (const auto& [item, rect] : badges) paint_badges(*item, rect, frame, draw);
    for (const auto& [item, rect] : chips) paint_tag_chips(*item, rect, frame, draw);
    for (const SnapGuide& guide : app.snap_guides) {
        auto screen = [&](float x, float y) {
            return ImVec2(x * view.zoom + canvas.min.x + view.offset.x, y * view.zoom + canvas.min.y + view.offset.y);
        };
        draw.AddLine(screen(guide.x1, guide.y1), screen(guide.x2, guide.y2), opaque(255, 80, 200), 1.0f);
    }
    draw.PopClipRect();

    for (const auto& [id, height] : note_heights) {
        for (Item& item : app.board.items) {
            if (item.id != id) continue;
            item.size.y = height;
            // A pinned note's size is re-derived from its screen rectangle every frame,
            // so the rectangle follows too; else the note would be re-measured and the
            // board marked changed in every frame for good.
            if (item.pinned && std::isfinite(app.board.view.zoom) && app.board.view.zoom > 0.0f) {
                item.pinned->height = height * app.board.view.zoom;
            }
            mark_changed(app);
            break;
        }
    }
}

}  // namespace plume
