#pragma once
// The native window (GLFW 3.3, OpenGL 3.3 core) with Dear ImGui over it, and its event
// loop. The loop sleeps until input arrives, a repaint request falls due or a job asks
// for a frame: an idle window uses no processor time.

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "image/image.h"
#include "platform/application.h"

namespace plume {

struct WindowOptions {
    std::string app_name;          // the window class and ImGui's application name
    std::string title;             // UTF-8
    int width = 1280;              // inner size, screen points
    int height = 800;
    // Makes the icon (straight RGBA) on a thread of its own while the window is made;
    // none, or an empty image, leaves the default icon.
    std::function<RgbaImage()> icon;
    bool transparent = true;       // the framebuffer has alpha; unpainted parts show what lies behind
    bool accept_file_drops = true;
};

// Builds the application; it is started before the window is made and updated once
// the window, renderer and fonts exist.
using AppFactory = std::function<std::unique_ptr<Application>()>;

// Opens the window and runs frames until a frame has seen the close request. The error
// is the window system's or renderer's text when either cannot start.
Status run_window(const WindowOptions& options, const AppFactory& make_app);

}  // namespace plume
