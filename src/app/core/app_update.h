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
    // `close_failure`, when given, receives the failure of the closing frame's save
    // (nothing when it succeeded), for the exit code.
    explicit BoardAppHost(BoardApp app, std::optional<SaveFailure>* close_failure = nullptr)
        : app_(std::move(app)), close_failure_(close_failure) {}
    // Starts the view jobs of the images the first frame will show.
    void start(const ScreenRect& area, const RepaintHandle& repaint) override;
    void update(FrameContext& frame) override;
    // Fully transparent: the canvas paints the visible background itself.
    ClearColor clear_color() const override { return {0.0f, 0.0f, 0.0f, 0.0f}; }
    BoardApp& app() { return app_; }

private:
    BoardApp app_;
    std::optional<SaveFailure>* close_failure_;
};

}  // namespace plume
