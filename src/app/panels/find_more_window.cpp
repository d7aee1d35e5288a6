// The Find more window.
//   [SECTION] OPENING        open_find_more: the source, the subject, the scan
//   [SECTION] THUMBNAILS     request_thumbnail, the busy spinner
//   [SECTION] RESULTS GRID   find_more_results_grid and its cells
//   [SECTION] BODY           the mode tabs, the web search form, the similar modes
//   [SECTION] HOST           the window itself and the copy it asks for
#include "app/panels/find_more_window.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <span>
#include <utility>
#include <variant>

#include "app/edit/import.h"
#include "app/geometry/item_geometry.h"
#include "app/jobs/app_jobs.h"
#include "app/panels/text_input.h"
#include "base/text.h"
#include "platform/imgui_setup.h"

namespace plume {
namespace {

constexpr float kWindowWidth = 372.0f;
constexpr float kWindowMargin = 12.0f;
constexpr float kSubjectWidth = 340.0f;
constexpr float kResultsMaxHeight = 440.0f;
constexpr float kGridSpacing = 8.0f;
// Error texts in windows.
const ImVec4 kErrorColor(1.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f);
// The spinner turns once a second and is drawn anew at about 30 frames a second.
constexpr double kSpinnerFrameSeconds = 1.0 / 30.0;

void weak_label(const char* text) { ImGui::TextDisabled("%s", text); }

void wrapped_weak_label(const char* text) {
    ImGui::PushTextWrapPos(0.0f);
    weak_label(text);
    ImGui::PopTextWrapPos();
}

void wrapped_label(const std::string& text) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
}

// [SECTION] THUMBNAILS

// A busy spinner: three arcs turning about `centre`, drawn anew while it shows.
void busy_spinner(ImDrawList& draw, ImVec2 centre, float radius, const RepaintHandle& repaint) {
    constexpr float kTwoPi = 6.28318530718f;
    const float turn = float(std::fmod(ImGui::GetTime(), 1.0)) * kTwoPi;
    const ImU32 color = ImGui::GetColorU32(ImGuiCol_Text);
    const float thickness = std::max(2.0f, radius * 0.22f);
    for (int arc = 0; arc < 3; ++arc) {
        const float start = turn + float(arc) * kTwoPi / 3.0f;
        draw.PathArcTo(centre, radius, start, start + kTwoPi / 5.0f, 12);
        draw.PathStroke(color, 0, thickness);
    }
    repaint.request_repaint_after(seconds(kSpinnerFrameSeconds));
}

// A spinner in a reserved square of `side` points at the cursor.
void spinner_item(float side, float radius, const RepaintHandle& repaint) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(side, side));
    busy_spinner(*ImGui::GetWindowDrawList(), ImVec2(at.x + side * 0.5f, at.y + side * 0.5f), radius, repaint);
}

// A still mark in a reserved square of `side` points for a thumbnail that could not be
// made: a weak dash in its centre. Unlike the spinner it asks for no frames, so the
// window can rest while it shows.
void failed_thumbnail_item(float side) {
    constexpr const char* kMark = "\u2014";
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(side, side));
    const ImVec2 size = ImGui::CalcTextSize(kMark);
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + (side - size.x) * 0.5f, at.y + (side - size.y) * 0.5f),
                                        ImGui::GetColorU32(ImGuiCol_TextDisabled), kMark);
}

// [SECTION] RESULTS GRID

void find_more_result_cell(const SimilarMatch& match, BoardApp& app, const RepaintHandle& repaint,
                           std::optional<std::filesystem::path>& copy_request, FindMoreMode mode) {
    const std::string path = match.image.string();
    const Texture* texture = request_thumbnail(app, repaint, path);
    const auto entry = app.thumbnails.find(path);
    const bool failed = entry != app.thumbnails.end() && failure_text(entry->second);
    if (failed) {
        failed_thumbnail_item(kGridCellSide);  // reacts to hovering only
    } else if (!texture) {
        spinner_item(kGridCellSide, 16.0f, repaint);  // reacts to hovering only
    } else if (ImGui::ImageButton(texture->imgui_id(), ImVec2(kGridCellSide, kGridCellSide), ImVec2(0, 0),
                                  ImVec2(1, 1), 0)) {
        copy_request = match.image;
    }
    if (ImGui::IsItemHovered()) {
        const std::string tooltip = failed ? find_more_failed_cell_tooltip(match) : find_more_cell_tooltip(match);
        ImGui::SetTooltip("%s", tooltip.c_str());
    }
    // The caption, cut at the cell's width so a long board name keeps the grid's columns.
    const std::string label = find_more_cell_label(match, mode);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float line = ImGui::GetTextLineHeight();
    ImGui::Dummy(ImVec2(kGridCellSide, line));
    const ImVec4 clip(at.x, at.y, at.x + kGridCellSide, at.y + line);
    ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), at, ImGui::GetColorU32(ImGuiCol_Text),
                                        label.c_str(), label.c_str() + label.size(), 0.0f, &clip);
}

// The height the grid of `cells` takes with the grid's spacing.
float grid_height(std::size_t cells) {
    const std::size_t rows = find_more_grid_rows(cells).size();
    if (rows == 0) return 0.0f;
    const float row = kGridCellSide + kGridSpacing + ImGui::GetTextLineHeight();
    return float(rows) * row + float(rows - 1) * kGridSpacing;
}

void find_more_results_scroll_body(const std::vector<SimilarMatch>& matches, BoardApp& app,
                                   const RepaintHandle& repaint, std::optional<std::filesystem::path>& copy_request,
                                   FindMoreMode mode) {
    const std::vector<const SimilarMatch*> ranked = rank_matches(matches, mode);
    // A little slack keeps a grid that fits from showing a scroll bar.
    const float height = std::min(kResultsMaxHeight, grid_height(ranked.size()) + 2.0f);
    ImGui::BeginChild("find-results-scroll", ImVec2(0.0f, height), false);
    ImGui::PushID("find-results");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kGridSpacing, kGridSpacing));
    find_more_results_grid(ranked, app, repaint, copy_request, mode);
    ImGui::PopStyleVar();
    ImGui::PopID();
    ImGui::EndChild();
}

// [SECTION] BODY

void find_more_mode_tabs(FindMore& state) {
    struct Tab {
        const char* label;
        FindMoreMode mode;
    };
    constexpr Tab kTabs[] = {{"Similar values", FindMoreMode::SimilarValues},
                             {"Similar palette", FindMoreMode::SimilarPalette},
                             {"Search the web", FindMoreMode::SearchWeb}};
    bool first = true;
    for (const Tab& tab : kTabs) {
        if (!first) ImGui::SameLine();
        first = false;
        const ImVec2 size(ImGui::CalcTextSize(tab.label).x, 0.0f);
        if (ImGui::Selectable(tab.label, state.mode == tab.mode, 0, size)) state.mode = tab.mode;
    }
}

// The colour row; returns the effective filter after the user's choice.
ColorFilter web_search_color_row(FindMore& state) {
    const ColorFilter shown = effective_color_filter(state.color_filter, state.suggested_color);
    ColorFilter chosen = shown;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Color");
    ImGui::SameLine();
    if (ImGui::BeginCombo("##web-tone", color_filter_label(shown, state.suggested_color).c_str())) {
        int index = 0;
        for (const ColorFilter& option : web_search_color_options(state.suggested_color)) {
            ImGui::PushID(index++);
            if (ImGui::Selectable(color_filter_label(option, state.suggested_color).c_str(), option == shown)) {
                chosen = option;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    // Choosing what was shown leaves an unset filter unset, so it goes on following
    // the suggested word.
    if (chosen != shown) state.color_filter = chosen;
    return effective_color_filter(state.color_filter, state.suggested_color);
}

void web_search_site_buttons(BoardApp& app, const FindMore& state, const ColorFilter& filter, bool enabled) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    begin_disabled_look(!enabled);
    bool first = true;
    for (SearchEngine engine : kSearchEngines) {
        const std::string label(search_engine_label(engine));
        const float width = ImGui::CalcTextSize(label.c_str()).x + style.FramePadding.x * 2.0f;
        if (!first && ImGui::GetItemRectMax().x + style.ItemSpacing.x + width <= right) ImGui::SameLine();
        first = false;
        if (ImGui::Button(label.c_str())) {
            const std::string url = build_search_url(engine, state.subject, filter);
            const Status opened = app.open_url ? app.open_url(url) : Status(Error{"no way to open addresses"});
            if (!opened) set_status(app, "Can't open the web browser: " + opened.error());
        }
    }
    end_disabled_look();
}

void web_search_body(FindMore& state, BoardApp& app, FrameContext& frame) {
    weak_label("Opens an image search in your browser.");
    ImGui::SetNextItemWidth(kSubjectWidth);
    input_text_keeping_characters("##web-subject", "Subject, e.g. oak tree at dusk", state.subject, frame.input, frame.fonts);
    const ColorFilter filter = web_search_color_row(state);
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    const bool has_subject = !trim_white_space(state.subject).empty();
    web_search_site_buttons(app, state, filter, has_subject);
    if (!has_subject) weak_label("Type a subject to search.");
}

void scanning_boards_row(const RepaintHandle& repaint) {
    const float line = ImGui::GetTextLineHeight();
    spinner_item(line, line * 0.4f, repaint);
    ImGui::SameLine();
    ImGui::TextUnformatted("Scanning your boards\u2026");
}

void similar_body(const FindMore& state, BoardApp& app, const RepaintHandle& repaint,
                  std::optional<std::filesystem::path>& copy_request) {
    wrapped_weak_label(state.mode == FindMoreMode::SimilarPalette
                           ? "Images on your other boards ranked by colors. Click one to copy it here."
                           : "Images on your other boards ranked by value structure. Click one to copy it here.");
    if (std::holds_alternative<find_more_state::Scanning>(state.results)) {
        scanning_boards_row(repaint);
    } else if (const auto* failed = std::get_if<find_more_state::Failed>(&state.results)) {
        ImGui::PushStyleColor(ImGuiCol_Text, kErrorColor);
        wrapped_label("Couldn't read this image: " + failed->error);
        ImGui::PopStyleColor();
    } else if (const auto* results = std::get_if<find_more_state::Results>(&state.results)) {
        if (results->matches.empty()) {
            wrapped_label(
                "No images on your other boards yet. Make more boards with Ctrl+O and drop references in; "
                "they'll show up here.");
        } else {
            find_more_results_scroll_body(results->matches, app, repaint, copy_request, state.mode);
        }
    }
}

// The window sizes itself to what it held in the frame before, so contents that
// changed size (the scan's results arriving, a wrapped text replacing a row) show cut
// until the next frame: ask for that frame. The current window's contents are measured
// before its End.
void repaint_when_contents_resized(const RepaintHandle& repaint) {
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float width = IM_FLOOR(window->DC.CursorMaxPos.x - window->DC.CursorStartPos.x);
    const float height = IM_FLOOR(window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y);
    if (width != window->ContentSize.x || height != window->ContentSize.y) repaint.request_repaint();
}

}  // namespace

// [SECTION] OPENING

void open_find_more(BoardApp& app, FindMoreMode mode) {
    const Item* source = find_more_source(app.board.items, app.selection);
    if (!source) {
        set_status(app, "Select an image to find more like it");
        return;
    }
    FindMore state;
    state.subject = find_more_subject(app.board.items, *source, app.find_more ? &app.find_more->subject : nullptr);
    state.source_item = source->id;
    state.mode = mode;
    const ReplyTag tag{app.generation, source->id};
    if (Status started = start_app_job<LibraryScanReply>(
            app, JobKind::LibraryScan, app.library_channel, std::nullopt,
            [folder = app.board_dir, file = source->file, tag] {
                return LibraryScanReply{tag, find_similar_images(folder, file)};
            },
            [tag](const JobFailure& failure) { return LibraryScanReply{tag, Error{failure.what}}; });
        !started) {
        // No reply will come: the window says why instead of scanning for ever.
        state.results = find_more_state::Failed{started.error()};
    }
    app.find_more = std::move(state);
}

const Texture* request_thumbnail(BoardApp& app, const RepaintHandle& repaint, const std::string& path) {
    auto [entry, inserted] = app.thumbnails.try_emplace(path, texture_state::Pending{});
    if (inserted) {
        // Thumbnails are decoded on the view images' threads and share their slots.
        Status started = start_app_job<ThumbnailReply>(
            app, JobKind::Thumbnail, app.thumbnail_channel, repaint,
            [slots = app.decode_slots, path] {
                DecodeSlots::Held slot(*slots);
                return make_thumbnail(path);
            },
            [path](const JobFailure& failure) { return ThumbnailReply{path, Error{failure.what}}; });
        if (!started) entry->second = texture_state::Failed{started.error()};
    }
    return loaded_texture(entry->second);
}

// [SECTION] RESULTS GRID

void find_more_results_grid(const std::vector<const SimilarMatch*>& ranked, BoardApp& app, const RepaintHandle& repaint,
                            std::optional<std::filesystem::path>& copy_request, FindMoreMode mode) {
    std::size_t index = 0;
    for (const std::size_t row : find_more_grid_rows(ranked.size())) {
        for (std::size_t column = 0; column < row; ++column, ++index) {
            if (column > 0) ImGui::SameLine();
            ImGui::PushID(int(index));
            ImGui::BeginGroup();
            find_more_result_cell(*ranked[index], app, repaint, copy_request, mode);
            ImGui::EndGroup();
            ImGui::PopID();
        }
    }
}

// [SECTION] BODY

void find_more_window_body(FindMore& state, std::optional<std::filesystem::path>& copy_request, BoardApp& app,
                           FrameContext& frame) {
    find_more_mode_tabs(state);
    ImGui::Separator();
    if (state.mode == FindMoreMode::SearchWeb) {
        web_search_body(state, app, frame);
    } else {
        similar_body(state, app, frame.repaint, copy_request);
    }
}

// [SECTION] HOST

ScreenPoint find_more_copy_point(const BoardApp& app, const ScreenRect& canvas, std::uint64_t source_item) {
    const Item* source = find_item(app.board, source_item);
    if (!source) return canvas.center();
    const ScreenRect rect = item_screen_rect(*source, app.board.view, canvas.min);
    return {rect.max.x + 0.6f * rect.width(), rect.min.y + rect.height() * 0.5f};
}

void copy_find_more_match(BoardApp& app, const ScreenRect& canvas, std::uint64_t source_item,
                          const std::filesystem::path& image) {
    std::optional<ImportFile> file = read_file_with_path(image);
    if (!file) {
        set_status(app, "Can't read " + image.string());
        return;
    }
    const ScreenPoint point = find_more_copy_point(app, canvas, source_item);
    import_files_at(app, canvas, point, std::span<const ImportFile>(&*file, 1));
}

FindMoreOutcome find_more_window(BoardApp& app, FrameContext& frame, const ScreenRect& canvas, FindMore& state) {
    FindMoreOutcome outcome;
    std::optional<std::filesystem::path> copy_request;
    ImGui::SetNextWindowPos(ImVec2(frame.area.max.x - kWindowMargin, frame.area.min.y + kWindowMargin), ImGuiCond_Always,
                            ImVec2(1.0f, 0.0f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(kWindowWidth, 0.0f), ImVec2(kWindowWidth, FLT_MAX));
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                        ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("Find more", &outcome.open, kFlags)) {
        find_more_window_body(state, copy_request, app, frame);
        repaint_when_contents_resized(frame.repaint);
    }
    ImGui::End();
    if (copy_request) copy_find_more_match(app, canvas, state.source_item, *copy_request);
    return outcome;
}

}  // namespace plume
