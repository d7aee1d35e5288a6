/*
 * Drives the Q radial menu. radial_menu_key opens it on a Q press and runs the sector under the
 * pointer on release, radial_menu_press does the same for a pointer press, and radial_menu paints
 * it each frame. All three share BoardApp::radial_menu, whose centre both the hit test
 * (radial_sector) and the wedge geometry (radial_wedge) measure from. radial_action_of_sector maps
 * sectors to actions, which run_radial_action dispatches.
 */
#include "app/panels/radial_menu.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cmath>
#include <numbers>

#include "app/canvas/hit_test.h"
#include "app/canvas/keyboard.h"
#include "app/canvas/painter_colors.h"
#include "app/edit/editing.h"
#include "app/edit/notes.h"
#include "app/edit/palette_commands.h"
#include "app/panels/find_more_window.h"

namespace plume {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2.0f * kPi;
// The number of colours asked of the palette extraction when its wedge runs.
constexpr std::size_t kPaletteColors = 6;
constexpr float kLabelFontSize = 12.5f;
constexpr float kHubFontSize = 13.0f;

// The point at angle `phi` (clockwise from straight up) and radius `r` around `c`.
ScreenPoint on_ring(ScreenPoint c, float phi, float r) { return {c.x + r * std::sin(phi), c.y - r * std::cos(phi)}; }

ImVec2 im(ScreenPoint p) { return ImVec2(p.x, p.y); }

// Runs the sector under `point`, if any; the menu stays open while it runs.
void run_sector_at(BoardApp& app, const ScreenRect& canvas, ScreenPoint point) {
    // A point inside the dead radius yields no sector, so nothing runs here; the callers still
    // close the menu.
    if (const std::optional<int> sector = radial_sector(app.radial_menu.center, point)) {
        run_radial_action(app, canvas, radial_action_of_sector(*sector));
    }
}

// `text` centred on `centre`, each of its lines centred on its own.
void draw_centred_text(ImDrawList& draw, ImFont* font, float size, ScreenPoint centre, std::string_view text,
                       ImU32 color) {
    // Only the block's height is used: it places the first line so the whole block sits centred
    // vertically on `centre`.
    const ImVec2 block = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    float y = centre.y - block.y * 0.5f;
    std::size_t start = 0;
    // The `<=` lets the segment after the last line feed be drawn: for "Similar\nvalues" the first
    // pass draws 0 to 7 and sets start to 8, the second draws 8 to 14, and start 15 ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const char* first = text.data() + start;
        const char* last = text.data() + end;
        const float width = font->CalcTextSizeA(size, FLT_MAX, 0.0f, first, last).x;
        draw.AddText(font, size, ImVec2(centre.x - width * 0.5f, y), color, first, last);
        y += size;  // the baked fonts' line height is their size, as CalcTextSizeA counts it
        start = end + 1;
    }
}

}  // namespace

RadialAction radial_action_of_sector(int sector) {
    // The double modulo wraps any integer into 0 to 7: -1 gives ((-1 % 8) + 8) % 8 = 7, Note, and
    // 9 gives 1, SimilarPalette.
    return RadialAction(((sector % kRadialSectorCount) + kRadialSectorCount) % kRadialSectorCount);
}

std::string_view radial_action_label(RadialAction action) {
    switch (action) {
        case RadialAction::SimilarValues: return "Similar\nvalues";
        case RadialAction::SimilarPalette: return "Similar\npalette";
        case RadialAction::SearchWeb: return "Search\nweb";
        case RadialAction::ExtractPalette: return "Extract\npalette";
        case RadialAction::StudyView: return "Study\nview";
        case RadialAction::Guide: return "Guide";
        case RadialAction::Crop: return "Crop";
        case RadialAction::Note: return "Note";
    }
    return "";
}

std::optional<int> radial_sector(ScreenPoint center, ScreenPoint point) {
    const float dx = point.x - center.x;
    const float dy = point.y - center.y;
    if (!(std::sqrt(dx * dx + dy * dy) >= kRadialDeadRadius)) return std::nullopt;  // NaN too
    // atan2(dx, -dy) measures clockwise from straight up because screen y grows downward: a point
    // straight to the right gives π/2, so theta / 2π × 8 + 0.5 = 2.5, floor 2, SearchWeb.
    float theta = std::fmod(std::atan2(dx, -dy), kTwoPi);
    // atan2 returns values down to -π, so left-hand directions are moved into 0 to 2π before
    // rounding.
    if (theta < 0.0f) theta += kTwoPi;
    // Directions from 337.5° round to 8, which is sector 0 again.
    const int sector = int(std::floor(theta / kTwoPi * float(kRadialSectorCount) + 0.5f));
    return sector % kRadialSectorCount;
}

std::array<ScreenPoint, 18> radial_wedge(ScreenPoint center, int sector) {
    std::array<ScreenPoint, 18> points;
    // The sector's first bound, 22.5° anticlockwise of its centre direction; nine corners π/32
    // apart, starting 0.01 rad past it, span 45° on each arc.
    const float a = float(sector) * kPi / 4.0f - kPi / 8.0f;
    for (int k = 0; k <= 8; ++k) {
        const float phi = a + 0.01f + float(k) * kPi / 32.0f;
        points[std::size_t(k)] = on_ring(center, phi, kRadialOuterRadius);
        // Inner corners are stored from the end backwards, so walking the array runs along the
        // outer arc and then returns along the inner one.
        points[std::size_t(17 - k)] = on_ring(center, phi, kRadialDeadRadius);
    }
    return points;
}

void run_radial_action(BoardApp& app, const ScreenRect& canvas, RadialAction action) {
    switch (action) {
        case RadialAction::SimilarValues: open_find_more(app, FindMoreMode::SimilarValues); break;
        case RadialAction::SimilarPalette: open_find_more(app, FindMoreMode::SimilarPalette); break;
        case RadialAction::SearchWeb: open_find_more(app, FindMoreMode::SearchWeb); break;
        case RadialAction::ExtractPalette: extract_palette_of_selection(app, kPaletteColors); break;
        case RadialAction::StudyView: cycle_study_view(app, true); break;
        case RadialAction::Guide: cycle_guide(app); break;
        case RadialAction::Crop: toggle_crop_mode(app); break;
        case RadialAction::Note: {
            const ScreenPoint at = app.radial_menu.open ? app.radial_menu.center : canvas.center();
            add_note_at(app, canvas.min, at);
            break;
        }
    }
}

void radial_menu_key(BoardApp& app, FrameContext& frame, const ScreenRect& canvas, const KeyEvent& event) {
    // Any other key, or Q with the command modifier, returns without touching the menu.
    if (event.key != Key::Q || event.modifiers.command()) return;
    RadialMenuState& menu = app.radial_menu;
    if (event.pressed) {
        // Auto-repeat presses while Q is held must not move the centre of a menu that is already
        // open.
        if (event.repeat || menu.open) return;
        const ScreenPoint at = command_point(frame.input, canvas);
        // A hit item that is already selected keeps a multiple selection intact; only an
        // unselected one replaces it.
        if (const std::optional<std::uint64_t> hit = hit_test_item(app, canvas.min, at);
            hit && !app.selection.contains(*hit)) {
            app.selection = {*hit};
        }
        menu.open = true;
        menu.center = at;
        return;
    }
    if (!menu.open) return;
    // Without a known pointer position the menu closes and nothing runs.
    if (frame.input.pointer) run_sector_at(app, canvas, *frame.input.pointer);
    menu.open = false;
}

bool radial_menu_press(BoardApp& app, FrameContext&, const ScreenRect& canvas, const PointerButtonEvent& press) {
    if (!app.radial_menu.open || !press.pressed) return false;
    run_sector_at(app, canvas, press.pos);
    app.radial_menu.open = false;
    return true;
}

void radial_menu(BoardApp& app, FrameContext& frame, const ScreenRect&) {
    const ScreenPoint c = app.radial_menu.center;
    // The hovered wedge is highlighted; there is none while the pointer is unknown or in the dead
    // centre.
    const std::optional<int> hovered =
        frame.input.pointer ? radial_sector(c, *frame.input.pointer) : std::nullopt;

    // A layer over the whole window that takes no input, so presses on the menu still
    // reach the canvas, which hands them to the menu.
    ImGui::SetNextWindowPos(im(frame.area.min));
    ImGui::SetNextWindowSize(im(frame.area.size()));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    constexpr ImGuiWindowFlags kLayerFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                                             ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                                             ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoMove;
    ImGui::Begin("plumedeck-radial", nullptr, kLayerFlags);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImDrawList& draw = *ImGui::GetWindowDrawList();

    // Black at alpha 150 of 255 dims the canvas under the whole ring, 6 points wider than the
    // wedges' outer arc.
    draw.AddCircleFilled(im(c), kRadialDiscRadius, black_at(150), 64);
    ImFont* label_font = frame.fonts.pick(FontFamily::Proportional, kLabelFontSize);
    const ImU32 hovered_fill = faded(77, 136, 217, 217.0f / 255.0f);
    for (int i = 0; i < kRadialSectorCount; ++i) {
        const std::array<ScreenPoint, 18> wedge = radial_wedge(c, i);
        std::array<ImVec2, 18> points;
        for (std::size_t k = 0; k < wedge.size(); ++k) points[k] = im(wedge[k]);
        // Not convex, but every corner is seen from the first one, so the fan that
        // fills a convex polygon fills it exactly.
        draw.AddConvexPolyFilled(points.data(), int(points.size()), hovered == i ? hovered_fill : opaque(44, 46, 52));
        draw.AddPolyline(points.data(), int(points.size()), opaque(25, 25, 25), ImDrawFlags_Closed, 1.0f);
        // Angle i × 45° is the middle of sector i, matching radial_sector's rounding, at radius
        // 76, between the dead radius 34 and the outer arc 118.
        const ScreenPoint label_at = on_ring(c, float(i) * kPi / 4.0f, kRadialLabelRadius);
        draw_centred_text(draw, label_font, kLabelFontSize, label_at, radial_action_label(radial_action_of_sector(i)),
                          opaque(255, 255, 255));
    }
    draw.AddCircleFilled(im(c), kRadialHubRadius, opaque(30, 31, 34), 48);
    draw_centred_text(draw, frame.fonts.pick(FontFamily::Proportional, kHubFontSize), kHubFontSize, c, "Q",
                      opaque(150, 150, 150));

    ImGui::End();
    ImGui::PopStyleVar(2);
}

}  // namespace plume
