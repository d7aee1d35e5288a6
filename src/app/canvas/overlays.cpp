#include "app/canvas/overlays.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstdio>
#include <vector>

#include "app/core/app_update.h"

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

// The column the help text's descriptions start in (its keys are padded to it).
constexpr std::size_t kHelpKeyColumn = 23;

std::string_view trimmed_spaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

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

// The keys in a column as wide as the widest, then the descriptions, so no key runs
// into its description; the panel is as wide as the widest line.
void paint_help(const BoardApp& app, const FrameContext& frame, const ScreenRect& canvas, ImDrawList& draw) {
    if (!app.show_help) return;
    constexpr float kSize = 12.0f;
    struct Row {
        Text keys;
        Text description;
    };
    std::vector<Row> rows;
    float keys_width = 0.0f;
    float line_width = 0.0f;
    for (const HelpLine& line : help_lines()) {
        rows.push_back({text_of(frame, FontFamily::Monospace, kSize, line.keys),
                        text_of(frame, FontFamily::Monospace, kSize, line.description)});
        keys_width = std::max(keys_width, rows.back().keys.extent().x);
    }
    // Two spaces between the columns, as the fixed text has between most of its.
    const float gap = text_of(frame, FontFamily::Monospace, kSize, "  ").extent().x;
    for (const Row& row : rows) line_width = std::max(line_width, keys_width + gap + row.description.extent().x);
    const float line_height = text_of(frame, FontFamily::Monospace, kSize, help_text()).extent().y / float(rows.size());
    const ScreenPoint extent{line_width, line_height * float(rows.size())};
    const ScreenRect rect = ScreenRect::from_size({canvas.max.x - extent.x - 18.0f, canvas.min.y + 12.0f}, extent);
    const ScreenRect panel = grown(rect, 8.0f);
    draw.AddRectFilled(im(panel.min), im(panel.max), IM_COL32(0, 0, 0, 180), 6.0f);
    constexpr ImU32 kHelpColor = IM_COL32(200, 200, 200, 255);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const float y = rect.min.y + line_height * float(i);
        rows[i].keys.draw_at(draw, {rect.min.x, y}, kHelpColor);
        rows[i].description.draw_at(draw, {rect.min.x + keys_width + gap, y}, kHelpColor);
    }
}

void paint_status_message(const BoardApp& app, const FrameContext& frame, const ScreenRect& canvas, ImDrawList& draw) {
    const std::optional<std::string> standing = app.status ? std::nullopt : standing_status(app);
    if (!app.status && !standing) return;
    const Text text = text_of(frame, FontFamily::Proportional, 15.0f, app.status ? app.status->text : *standing);
    const ScreenPoint extent = text.extent();
    text.draw_at(draw, {canvas.center().x - extent.x * 0.5f, status_message_bottom(app, canvas) - extent.y}, kWhite);
}

// The screen rectangles of the toolkit's windows with a background drawn above
// `canvas_window` in this frame (the canvas's own window and its host are left out,
// and so are layers without a background such as the radial menu), as this frame lays
// them out: the overlays are painted once every window of the frame is begun. A new
// window is hidden in its first frame, while its contents are measured, and one that
// was not begun in this frame is gone: neither is drawn.
std::vector<ScreenRect> windows_above_canvas(const ImGuiWindow* canvas_window) {
    std::vector<ScreenRect> rects;
    const ImGuiWindow* host = canvas_window ? canvas_window->RootWindow : nullptr;
    for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        if (window == host || window->RootWindow == host || window->ParentWindow) continue;
        if (!window->Active || window->Hidden) continue;
        // The toolkit's implicit "Debug" window is begun every frame but never drawn.
        if (window->IsFallbackWindow) continue;
        if (window->Flags & ImGuiWindowFlags_NoBackground) continue;  // a layer, nothing behind it is hidden
        rects.push_back({{window->Pos.x, window->Pos.y}, {window->Pos.x + window->Size.x, window->Pos.y + window->Size.y}});
    }
    return rects;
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

std::span<const HelpLine> help_lines() {
    static const std::vector<HelpLine> lines = [] {
        std::vector<HelpLine> split;
        for (std::string_view line : kHelpLines) {
            const std::size_t column = std::min(kHelpKeyColumn, line.size());
            split.push_back({trimmed_spaces(line.substr(0, column)), trimmed_spaces(line.substr(column))});
        }
        return split;
    }();
    return lines;
}

bool shows_empty_board_hint(const BoardApp& app) { return app.board.items.empty(); }

float status_message_bottom(const BoardApp& app, const ScreenRect& canvas) {
    if (align_toolbar_visible(app)) return canvas.max.y - kAlignToolbarAboveBottom - kStatusAboveAlignToolbar;
    return canvas.max.y - 24.0f;
}

bool status_message_showing(const StatusMessage& status, MonoTime now) {
    return now - status.set_at < seconds(kStatusSeconds);
}

void paint_canvas_overlays(BoardApp& app, FrameContext& frame, const ScreenRect& canvas) {
    if (app.status && !status_message_showing(*app.status, app.clock())) app.status.reset();
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    // The side windows and bars lie above the canvas but let it show through their
    // backgrounds, so the overlays are drawn only where none of them lies.
    for (const ScreenRect& part : canvas_parts_outside(canvas, windows_above_canvas(ImGui::GetCurrentWindow()))) {
        draw.PushClipRect(im(part.min), im(part.max), true);
        paint_picker_readout(app, frame, canvas, draw);
        paint_drag_rectangle(app, frame, draw);
        paint_drop_highlight(frame, canvas, draw);
        paint_empty_board_hint(app, frame, canvas, draw);
        paint_status_bar(app, frame, canvas, draw);
        paint_help(app, frame, canvas, draw);
        paint_status_message(app, frame, canvas, draw);
        draw.PopClipRect();
    }
    // An idle window draws no frames, so ask for the one that removes the message.
    if (app.status) frame.repaint.request_repaint_after(seconds(0.25));
}

std::vector<ScreenRect> canvas_parts_outside(const ScreenRect& canvas, std::span<const ScreenRect> covers) {
    std::vector<ScreenRect> parts;
    if (canvas.max.x > canvas.min.x && canvas.max.y > canvas.min.y) parts.push_back(canvas);
    for (const ScreenRect& cover : covers) {
        std::vector<ScreenRect> left;
        for (const ScreenRect& r : parts) {
            const float x0 = std::max(r.min.x, cover.min.x);
            const float x1 = std::min(r.max.x, cover.max.x);
            const float y0 = std::max(r.min.y, cover.min.y);
            const float y1 = std::min(r.max.y, cover.max.y);
            if (x0 >= x1 || y0 >= y1) {
                left.push_back(r);
                continue;
            }
            // Above and below the cover across the whole part, then beside it.
            if (r.min.y < y0) left.push_back({r.min, {r.max.x, y0}});
            if (y1 < r.max.y) left.push_back({{r.min.x, y1}, r.max});
            if (r.min.x < x0) left.push_back({{r.min.x, y0}, {x0, y1}});
            if (x1 < r.max.x) left.push_back({{x1, y0}, {r.max.x, y1}});
        }
        parts = std::move(left);
    }
    return parts;
}

}  // namespace plume
