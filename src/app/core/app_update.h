#pragma once
// The per-frame update: everything the program does on the UI thread happens inside
// it, in a fixed order (see app_update.cpp).

#include <optional>
#include <string>

#include "app/core/board_app.h"
#include "platform/application.h"

namespace plume {

void app_update(BoardApp& app, FrameContext& frame);

// True when the align toolbar shows: two or more selected items that are neither
// locked nor pinned, and no gesture, text edit or crop under way.
bool align_toolbar_visible(const BoardApp& app);
// Its top-left corner: this far left of the canvas centre and above the canvas bottom.
inline constexpr float kAlignToolbarLeftOfCentre = 250.0f;
inline constexpr float kAlignToolbarAboveBottom = 64.0f;

// What the Export PNG window says it would export.
std::string export_subject_text(const BoardApp& app);

// Starts the export of the selection (or of every item when nothing is selected),
// closes the Export PNG window and marks the board changed.
void start_export(BoardApp& app);

// The toolkit application around BoardApp.
class BoardAppHost final : public Application {
public:
    // `unsaved`, when given, receives what the closing frame left unsaved (nothing
    // when it saved everything), for the last words and the exit code.
    explicit BoardAppHost(BoardApp app, std::optional<UnsavedClose>* unsaved = nullptr)
        : app_(std::move(app)), unsaved_(unsaved) {}
    // Starts the view jobs of the images the first frame will show.
    void start(const ScreenRect& area, const RepaintHandle& repaint) override;
    void update(FrameContext& frame) override;
    // Fully transparent: the canvas paints the visible background itself.
    ClearColor clear_color() const override { return {0.0f, 0.0f, 0.0f, 0.0f}; }
    // False after a close whose save failed for the first time: the window stays.
    bool close_accepted() const override { return app_.quitting; }
    bool close_finished() const override { return app_.quitting; }
    BoardApp& app() { return app_; }

private:
    BoardApp app_;
    std::optional<UnsavedClose>* unsaved_;
};

}  // namespace plume
