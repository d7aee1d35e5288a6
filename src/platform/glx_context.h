#pragma once
// The texture upload thread's GL context: one that shares the window's objects, made
// with GLX directly. A second (hidden) window of the window library would do, but it
// costs the UI thread tens of milliseconds at every start, since the library queries
// every framebuffer configuration of the display again to choose one for it; this one
// takes the configuration the window's context was made with.

#include <optional>

#include "platform/gl_renderer.h"

struct GLFWwindow;

namespace plume {

// A context sharing the objects of `window`'s context, which is current on the calling
// thread (and stays so). It is made and tried out here, so that making it current on
// the upload thread later cannot fail with an X error: it has no drawable where the
// driver allows that, else a 1 x 1 pbuffer. None when the display cannot make one.
std::optional<SharedGlContext> make_shared_gl_context(GLFWwindow* window);

}  // namespace plume
