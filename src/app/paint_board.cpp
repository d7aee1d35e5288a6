/*
 * Paints the board's image items into the current ImGui window's draw list, clipped to the canvas
 * rectangle. paint_board walks the items in board order, so later items paint over earlier ones.
 * Each visible image goes to paint_image, which asks for its texture and draws one of three
 * things: a textured quad faded by the window opacity, an error box with the failure text, or a
 * gray placeholder while loading. The clip rectangle pushed at the start must be popped at the
 * end.
 */
#include "app/canvas.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/geometry/image_mesh.h"
#include "app/geometry/item_geometry.h"
#include "app/view_textures.h"

namespace plume {
namespace {

// A float as a colour byte: x + 0.5 truncated, clamped to 0..255.
std::uint8_t to_byte(float x) {
    // The negated test also maps NaN to 0. Example: 127.9 rounds to 128, and 300 clamps to 255.
    if (!(x > 0.0f)) return 0;
    return std::uint8_t(std::min(255.0f, x + 0.5f));
}

// The premultiplied colour (r, g, b) faded by f.
ImU32 faded(std::uint8_t r, std::uint8_t g, std::uint8_t b, float f) {
    // Example: (50, 50, 50) at f 0.5 gives (25, 25, 25, 128).
    return IM_COL32(to_byte(r * f), to_byte(g * f), to_byte(b * f), to_byte(255.0f * f));
}

void paint_image(BoardApp& app, Frame& frame, const Item& item, const ScreenRect& rect, ImDrawList& draw) {
    const float fade = app.board.window.opacity;
    // The colour picker samples the plain view, whatever view the item shows.
    if (app.color_picker) request_view_texture(app, frame.repaint, item.file, ViewMode::Plain);
    const TextureState& state = request_view_texture(app, frame.repaint, item.file, view_mode_of(item));
    const ImVec2 min(rect.min.x, rect.min.y);
    const ImVec2 max(rect.max.x, rect.max.y);
    if (const Texture* texture = loaded_texture(state)) {
        const std::uint8_t a = to_byte(255.0f * fade);
        // All four channels equal the faded alpha, a premultiplied white tint that scales the
        // texture by the window opacity.
        const ImageMesh mesh = image_item_mesh(texture->id(), rect, item, pack_rgba(a, a, a, a));
        const auto& v = mesh.vertices;
        auto at = [](const MeshVertex& vertex) { return ImVec2(vertex.pos.x, vertex.pos.y); };
        auto uv = [](const MeshVertex& vertex) { return ImVec2(vertex.u, vertex.v); };
        draw.AddImageQuad(texture->imgui_id(), at(v[0]), at(v[1]), at(v[2]), at(v[3]), uv(v[0]), uv(v[1]), uv(v[2]),
                          uv(v[3]), v[0].color);
    } else if (const std::string* error = failure_text(state)) {
        draw.AddRectFilled(min, max, IM_COL32(70, 30, 30, 255));
        constexpr float kSize = 12.0f;
        ImFont* font = frame.fonts.pick(FontFamily::Proportional, kSize);
        // The text is measured first so it can be centred on the item's rectangle.
        const ImVec2 text = font->CalcTextSizeA(kSize, FLT_MAX, 0.0f, error->c_str());
        draw.AddText(font, kSize, ImVec2(rect.center().x - text.x * 0.5f, rect.center().y - text.y * 0.5f),
                     IM_COL32(255, 128, 128, 255), error->c_str());
    } else {
        draw.AddRectFilled(min, max, faded(50, 50, 50, fade));
    }
}

}  // namespace

void paint_board(BoardApp& app, Frame& frame, const ScreenRect& canvas) {
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.PushClipRect(ImVec2(canvas.min.x, canvas.min.y), ImVec2(canvas.max.x, canvas.max.y), true);
    for (const Item& item : app.board.items) {
        if (!std::holds_alternative<kind::Image>(item.kind)) continue;
        // The screen rectangle follows the board's view and the canvas origin.
        const ScreenRect rect = item_screen_rect(item, app.board.view, canvas.min);
        // Only items on the canvas ask for textures; NaN sizes fail the test.
        if (!rect.intersects(canvas)) continue;
        paint_image(app, frame, item, rect, draw);
    }
    draw.PopClipRect();
}

}  // namespace plume
