/*
 * Builds the Export PNG window, which edits the board's watermark and export folder in place and
 * reports whether an export or a close was asked for. export_png_window checks Escape, opens the
 * centred dialog and fills an outcome through export_window_body. The caller then passes that
 * outcome to finish_export_window, which either starts the export or closes the window and marks
 * the board changed. The folder helpers decide where exports go and refuse folders whose names are
 * not valid UTF-8.
 */
#include "app/panels/export_window.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <cmath>
#include <limits>

#include "app/core/app_update.h"
#include "app/panels/dialog_window.h"
#include "app/panels/folder_dialog.h"
#include "app/panels/text_input.h"
#include "base/text.h"
#include "json/json_writer.h"
#include "platform/imgui_setup.h"

namespace plume {
namespace {

// True when a press of `key` is among this frame's raw events, whichever widget has focus.
bool pressed_in_frame(const FrameInput& input, Key key) {
    for (const InputEvent& event : input.events) {
        if (const auto* k = std::get_if<KeyEvent>(&event); k && k->pressed && k->key == key) return true;
    }
    return false;
}

// Choosing an entry writes straight into the board's watermark; EndCombo is called only when
// BeginCombo opened the list.
void position_combo(Watermark& watermark) {
    const std::string current(watermark_position_label(watermark.position));
    if (!ImGui::BeginCombo("##watermark-position", current.c_str())) return;
    for (WatermarkPosition position : kWatermarkPositionMenu) {
        const std::string name(watermark_position_label(position));
        if (ImGui::Selectable(name.c_str(), position == watermark.position)) watermark.position = position;
    }
    ImGui::EndCombo();
}

// Shows the folder exports go to now. "Change…" opens the dialog at that folder, and "Reset"
// appears only while an explicit folder is set, falling back to "exports" in the board folder.
void folder_row(BoardApp& app, const FrameContext& frame) {
    const std::filesystem::path folder = export_folder(app);
    ImGui::TextDisabled("Saved to %s", folder.string().c_str());
    ImGui::SameLine();
    if (ImGui::SmallButton("Change\u2026")) {
        ask_for_folder(app, FolderDialogPurpose::ExportFolder, {"Folder for exports", folder}, frame.repaint);
    }
    if (app.board.export_dir) {
        ImGui::SameLine();
        if (ImGui::SmallButton("Reset")) app.board.export_dir.reset();
    }
}

}  // namespace

std::string_view watermark_position_label(WatermarkPosition position) {
    switch (position) {
        case WatermarkPosition::TopLeft: return "Top left";
        case WatermarkPosition::TopRight: return "Top right";
        case WatermarkPosition::BottomLeft: return "Bottom left";
        case WatermarkPosition::BottomRight: return "Bottom right";
        case WatermarkPosition::Center: return "Center";
        case WatermarkPosition::Tiled: return "Tiled";
    }
    // Reached only for a value outside the listed enumerators, which then shows as the default
    // corner.
    return "Bottom right";
}

int opacity_percent(float opacity) {
    // For example, 0.125 gives 12.5, which rounds to 13.
    const double percent = std::round(double(opacity) * 100.0);  // halves away from zero
    if (std::isnan(percent)) return 0;
    // Clamping before the conversion keeps infinities and huge values from overflowing the int
    // conversion.
    if (percent <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (percent >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return int(percent);
}

bool choose_export_folder(BoardApp& app, std::filesystem::path folder) {
    // board.json holds text: a folder it cannot name would stop every later save.
    if (!is_utf8_path(folder)) {
        set_status(app, "Can't export to " + lossy_utf8(folder.native()) + ": its name is not valid UTF-8");
        return false;
    }
    // The folder is moved in only after the check, so a refused folder leaves the previous choice
    // in place.
    app.board.export_dir = std::move(folder);
    return true;
}

std::filesystem::path export_folder(const BoardApp& app) {
    return app.board.export_dir.value_or(app.board_dir / "exports");
}

void export_window_body(const std::string& description, BoardApp& app, FrameContext& frame, bool& export_request,
                        bool& cancel) {
    Watermark& watermark = app.board.watermark;
    ImGui::Text("Exports %s as one PNG.", description.c_str());
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::TextUnformatted("Watermark text (leave empty for none):");
    ImGui::SetNextItemWidth(260);
    input_text_keeping_characters("##watermark-text", "e.g. \u00a9 Your Name", watermark.text, frame.input, frame.fonts);
    // Enter counts only when the watermark field lost focus in this frame, as in the Boards
    // window.
    if (ImGui::IsItemDeactivated() && pressed_in_frame(frame.input, Key::Enter)) export_request = true;

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Position");
    ImGui::SameLine();
    position_combo(watermark);

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Opacity");
    ImGui::SameLine();
    int percent = opacity_percent(watermark.opacity);
    // A value typed after Ctrl+click stays in the slider's range too.
    ImGui::SliderInt("##watermark-opacity", &percent, 10, 100, "%d%%", ImGuiSliderFlags_AlwaysClamp);
    // The value is written back on every frame, so the opacity is kept to whole per cent even
    // without a drag: 0.333 becomes 0.33.
    watermark.opacity = float(percent) / 100.0f;

    ImGui::Dummy(ImVec2(0, 8));
    const bool exporting = app.export_window.exporting;
    begin_disabled_look(exporting);
    // While an export runs, a click still sets the request, but finish_export_window ignores it.
    if (ImGui::Button(exporting ? "Exporting\u2026" : "Export")) export_request = true;
    end_disabled_look();
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) cancel = true;

    folder_row(app, frame);
}

ExportWindowOutcome export_png_window(BoardApp& app, FrameContext& frame, const std::string& description) {
    ExportWindowOutcome outcome;
    // Escape is read before Begin, so it takes effect even when the window's contents are not
    // drawn.
    outcome.close_requested = pressed_in_frame(frame.input, Key::Escape);
    if (begin_dialog_window("Export PNG", frame.area)) {
        export_window_body(description, app, frame, outcome.export_requested, outcome.close_requested);
    }
    ImGui::End();
    return outcome;
}

void finish_export_window(BoardApp& app, const ExportWindowOutcome& outcome) {
    // An export request outranks a close from the same frame. If an export is already running, a
    // close that arrives with the request still closes the window.
    if (outcome.export_requested && !app.export_window.exporting) {
        start_export(app);  // closes the window and marks the board changed
    } else if (outcome.close_requested) {
        app.export_window.export_open = false;
        mark_changed(app);  // so edits of the watermark and export folder are saved
    }
}

}  // namespace plume
