#include "app/canvas/overlays.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstdio>

namespace plume {
namespace {

constexpr ImU32 kAccent = IM_COL32(90, 160, 255, 255);
constexpr ImU32 kWhite = IM_COL32(255, 255, 255, 255);
constexpr ImU32 kBlack = IM_COL32(0, 0, 0, 255);

constexpr std::array<std::string_view, 32> kHelpLines = {
    "Drag & drop / Ctrl+V   add images",
    "Scroll / pinch         zoom",
    "Right/middle/Space drag pan",
    "Drag empty space       box select",
    "Shift+click            toggle select",
    "Corner handle          resize",
    "R / Shift+R            rotate 90° cw / ccw",
    "G / Shift+G            grid arrange / same height",
    "M                      mirror (flip horizontal)",
    "B                      black & white",
    "[ / ]                  window opacity",
    "T                      always on top",
    "Ctrl+E                 export PNG (+ watermark)",
    "Ctrl+O                 boards: new, open, recent",
    "Hold Q                 radial menu: find similar, web…",
    "Ctrl+T / Ctrl+F        tags / search",
    "L / Shift+L            lock / pin to screen",
    "Alt+arrows, Alt+C/M    align (Alt+H/V: space evenly)",
    "Alt while dragging     move without snapping",
    "V / Shift+V            value, saturation, noise, squint",
    "C / Shift+C            composition guide / turn spiral",
    "I                      color picker (HSV + value)",
    "X / Shift+X            crop (drag) / reset crop",
    "P / Shift+P            extract 6 / 10 color palette",
    "N / Shift+N            new note / note color",
    "Ctrl+G                 frame around selection",
    "Double-click           edit note or frame title",
    "Del                    remove",
    "Ctrl+Z / Ctrl+Shift+Z  undo / redo",
    "F                      fit to view",
    "1                      zoom 100%",
    "H                      toggle this help",
};

ImVec2 im(ScreenPoint p) { return ImVec2(p.x, p.y); }

ScreenRect grown(const ScreenRect& rect, float by) {
    return {{rect.min.x - by, rect.min.y - by}, {rect.max.x + by, rect.max.y + by}};
}

// A stroke lies centred on its path, so an outline wholly inside (or outside) a
// rectangle follows the rectangle moved in (or out) by half the stroke width.
void outline_inside(ImDrawList& draw, const ScreenRect& rect, ImU32 color, float width, float rounding = 0.0f) {
    const ScreenRect path = grown(rect, -width * 0.5f);
    draw.PathRect(im(path.min), im(path.max), std::max(0.0f, rounding - width * 0.5f));
    draw.PathStroke(color, ImDrawFlags_Closed, width);
}

void outline_outside(ImDrawList& draw, const ScreenRect& rect, ImU32 color, float width, float rounding = 0.0f) {
    const ScreenRect path = grown(rect, width * 0.5f);
    draw.PathRect(im(path.min), im(path.max), rounding + width * 0.5f);
    draw.PathStroke(color, ImDrawFlags_Closed, width);
}

// Text laid out on one line per line feed (no wrapping) in one of the UI families.
struct Text {
    ImFont* font;
    float size;
    std::string text;  // as the atlas holds it
    ScreenPoint extent() const {
        const ImVec2 s = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
        return {s.x, s.y};
    }
    void draw_at(ImDrawList& draw, ScreenPoint top_left, ImU32 color) const {
        draw.AddText(font, size, im(top_left), color, text.data(), text.data() + text.size());
    }
};

Text text_of(const FrameContext& frame, FontFamily family, float size, std::string_view text) {
    return Text{frame.fonts.pick(family, size), size, frame.fonts.atlas_text(text)};
}

void paint_picker_readout(const BoardApp& app, const FrameContext& frame, const ScreenRect& canvas, ImDrawList& draw) {
    if (!app.color_picker || !frame.input.pointer) return;
    const ScreenPoint p = *frame.input.pointer;
    const std::optional<Rgb> color = picker_color(app, canvas.min, p);
    if (!color) return;
    const std::string readout = picker_readout_text(*color);
    const Text text = text_of(frame, FontFamily::Monospace, 13.0f, readout);
    const ScreenPoint extent = text.extent();
    const float h = extent.y;
    const ScreenPoint box_size{extent.x + h + 8.0f, h};
    const ScreenPoint top_left = readout_box_top_left(p, box_size, canvas);
    const ScreenRect box = ScreenRect::from_size(top_left, box_size);

    const ScreenRect panel = grown(box, 8.0f);
    draw.AddRectFilled(im(panel.min), im(panel.max), IM_COL32(0, 0, 0, 220), 6.0f);
    const ScreenRect swatch = ScreenRect::from_size(top_left, {h, h});
    draw.AddRectFilled(im(swatch.min), im(swatch.max), IM_COL32(color->r, color->g, color->b, 255), 3.0f);
    outline_outside(draw, swatch, IM_COL32(160, 160, 160, 255), 1.0f, 3.0f);
    text.draw_at(draw, {box.min.x + h + 8.0f, box.min.y}, kWhite);
    // A dark ring under a light one, visible on any colour.
    draw.AddCircle(im(p), 5.0f, kBlack, 0, 3.0f);
    draw.AddCircle(im(p), 5.0f, kWhite, 0, 1.5f);
}

void paint_drag_rectangle(const BoardApp& app, const FrameContext& frame, ImDrawList& draw) {
    std::optional<ScreenPoint> start;
    if (const auto* box = std::get_if<gesture::BoxSelect>(&app.gesture)) start = box->start;
    if (const auto* crop = std::get_if<gesture::Crop>(&app.gesture)) start = crop->start;
    if (!start || !frame.input.pointer) return;
    const ScreenPoint p = *frame.input.pointer;
    const ScreenRect rect{{std::min(start->x, p.x), std::min(start->y, p.y)},
                          {std::max(start->x, p.x), std::max(start->y, p.y)}};
    draw.AddRectFilled(im(rect.min), im(rect.max), IM_COL32(11, 19, 31, 31));
    outline_inside(draw, rect, kAccent, 1.0f);
}

void paint_drop_highlight(const FrameContext& frame, const ScreenRect& canvas, ImDrawList& draw) {
    if (frame.input.hovered_files.empty()) return;
    outline_inside(draw, grown(canvas, -6.0f), kAccent, 3.0f, 8.0f);
}

void paint_empty_board_hint(const BoardApp& app, const FrameContext& frame, const ScreenRect& canvas, ImDrawList& draw) {
    if (!shows_empty_board_hint(app)) return;
    const Text text = text_of(frame, FontFamily::Proportional, 22.0f, kEmptyBoardHint);
    const ScreenPoint extent = text.extent();
    const ScreenPoint centre = canvas.center();
    text.draw_at(draw, {centre.x - extent.x * 0.5f, centre.y - extent.y * 0.5f}, IM_COL32(120, 120, 120, 255));
}

void paint_status_bar(const BoardApp& app, const FrameContext& frame, const ScreenRect& canvas, ImDrawList& draw) {
    const std::optional<std::string> warning = status_bar_warning(app);
    std::string plain = status_bar_plain_text(app);
    if (warning) plain += kStatusBarSeparator;
    const Text text = text_of(frame, FontFamily::Monospace, 12.0f, plain);
    const ScreenPoint at{canvas.min.x + 10.0f, canvas.max.y - 8.0f - text.extent().y};
    text.draw_at(draw, at, IM_COL32(140, 140, 140, 255));
    // The warning goes on in the same line, in its own colour, for as long as it holds.
    if (warning) {
        const Text rest = text_of(frame, FontFamily::Monospace, 12.0f, *warning);
        rest.draw_at(draw, {at.x + text.extent().x, canvas.max.y - 8.0f - rest.extent().y}, kStatusBarWarningColor);
    }
}

void paint_help(const BoardApp& app, const FrameContext& frame, const ScreenRect& canvas, ImDrawList& draw) {
    if (!app.show_help) return;
    const Text text = text_of(frame, FontFamily::Monospace, 12.0f, help_text());
    const ScreenPoint extent = text.extent();
    const ScreenRect rect = ScreenRect::from_size({canvas.max.x - extent.x - 18.0f, canvas.min.y + 12.0f}, extent);
    const ScreenRect panel = grown(rect, 8.0f);
    draw.AddRectFilled(im(panel.min), im(panel.max), IM_COL32(0, 0, 0, 180), 6.0f);
    text.draw_at(draw, rect.min, IM_COL32(200, 200, 200, 255));
}

void paint_status_message(BoardApp& app, FrameContext& frame, const ScreenRect& canvas, ImDrawList& draw) {
    if (!app.status) return;
    if (!status_message_showing(*app.status, app.clock())) {
        app.status.reset();
        return;
    }
    const Text text = text_of(frame, FontFamily::Proportional, 15.0f, app.status->text);
    const ScreenPoint extent = text.extent();
    text.draw_at(draw, {canvas.center().x - extent.x * 0.5f, canvas.max.y - 24.0f - extent.y}, kWhite);
    // An idle window draws no frames, so ask for the one that removes the message.
    frame.repaint.request_repaint_after(seconds(0.25));
}

}  // namespace

std::string status_bar_plain_text(const BoardApp& app) {
    const Board& board = app.board;
    char text[96];
    std::snprintf(text, sizeof text, "%.0f%%  \u00B7  %zu items", double(board.view.zoom) * 100.0 + 0.0,
                  board.items.size());
    std::string out = text;
    if (board.window.opacity < 1.0f) {
        std::snprintf(text, sizeof text, "  \u00B7  opacity %.0f%%", double(board.window.opacity) * 100.0 + 0.0);
        out += text;
    }
    if (board.window.always_on_top) {
        out += "  \u00B7  on top";
    } else if (app.crop_item) {
        out += "  \u00B7  CROP: drag over the image, Enter when done";
    }
    if (!app.selection.empty()) {
        std::snprintf(text, sizeof text, "  \u00B7  %zu selected", app.selection.size());
        out += text;
    }
    return out;
}

std::optional<std::string> status_bar_warning(const BoardApp& app) {
    // The status message fades; a board that is not saved says so for as long as it is open.
    if (app.close_refused) return "Could not save: " + *app.close_refused + ". Close again to quit without saving";
    if (!app.may_save() || app.folder_unwritable) return unsaved_board_notice(app);
    return std::nullopt;
}

std::string status_bar_text(const BoardApp& app) {
    std::string out = status_bar_plain_text(app);
    if (const std::optional<std::string> warning = status_bar_warning(app)) out += std::string(kStatusBarSeparator) + *warning;
    return out;
}

std::string_view help_text() {
    static const std::string joined = [] {
        std::string text;
        for (std::string_view line : kHelpLines) {
            if (!text.empty()) text += '\n';
            text += line;
        }
        return text;
    }();
    return joined;
}

bool shows_empty_board_hint(const BoardApp& app) { return app.board.items.empty(); }

bool status_message_showing(const StatusMessage& status, MonoTime now) {
    return now - status.set_at < seconds(kStatusSeconds);
}

void paint_canvas_overlays(BoardApp& app, FrameContext& frame, const ScreenRect& canvas) {
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.PushClipRect(im(canvas.min), im(canvas.max), true);
    paint_picker_readout(app, frame, canvas, draw);
    paint_drag_rectangle(app, frame, draw);
    paint_drop_highlight(frame, canvas, draw);
    paint_empty_board_hint(app, frame, canvas, draw);
    paint_status_bar(app, frame, canvas, draw);
    paint_help(app, frame, canvas, draw);
    paint_status_message(app, frame, canvas, draw);
    draw.PopClipRect();
}

}  // namespace plume
