#pragma once
// The seam between the window layer and the program: the window layer runs the loop
// and calls Application::update once per frame with everything the frame may use.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/fonts.h"
#include "base/geometry.h"
#include "platform/input.h"
#include "base/repaint.h"
#include "platform/texture.h"

namespace plume {

// Commands to the native window, carried out after the frame in the order given.
namespace viewport {
struct SetTitle {
    std::string title;
    bool operator==(const SetTitle&) const = default;
};
struct SetAlwaysOnTop {
    bool on = false;
    bool operator==(const SetAlwaysOnTop&) const = default;
};
}  // namespace viewport
using ViewportCommand = std::variant<viewport::SetTitle, viewport::SetAlwaysOnTop>;

// What one frame hands the program. Valid only during Application::update, which runs
// between ImGui::NewFrame and ImGui::Render on the UI thread.
struct FrameContext {
    const FrameInput& input;
    ScreenRect area;                             // the window's drawing area, screen points
    RepaintHandle repaint;                       // may be copied into jobs
    TextureUploader& textures;
    UiFonts& fonts;                              // text passes through fonts.atlas_text()
    std::vector<ViewportCommand>& viewport;
};

// Premultiplied RGBA, 0 to 1.
using ClearColor = std::array<float, 4>;

class Application {
public:
    virtual ~Application() = default;
    // Called once before the window, its renderer and the fonts are made (which takes
    // a while), with the drawing area the window is made with: work the first frames
    // will need, such as decoding the pictures in view, can start meanwhile.
    virtual void start(const ScreenRect& area, const RepaintHandle& repaint) {
        (void)area;
        (void)repaint;
    }
    virtual void update(FrameContext& frame) = 0;
    virtual ClearColor clear_color() const = 0;
    // Asked after a frame that had a close request: false keeps the window open (the
    // program has said why, or finishes work the user is waiting for first).
    virtual bool close_accepted() const { return true; }
    // Asked after every frame: true ends the loop, for a close that was accepted in a
    // later frame than the one that asked for it (it waited for work to end).
    virtual bool close_finished() const { return false; }
};

}  // namespace plume
