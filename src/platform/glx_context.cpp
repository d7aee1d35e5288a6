#include "platform/glx_context.h"

#include <memory>
#include <utility>

// The X headers last: they define macros (None, Status, Bool) that clash with ours.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#define GLFW_EXPOSE_NATIVE_GLX
#include <GLFW/glfw3native.h>
#include <GL/glx.h>
#include <GL/glxext.h>

namespace plume {
namespace {

// The made context and its drawable; destroyed when the last user lets go of it.
struct GlxContext {
    Display* display = nullptr;
    GLXContext context = nullptr;
    GLXPbuffer pbuffer = 0;  // 0: made current without a drawable
    ~GlxContext() {
        if (pbuffer) glXDestroyPbuffer(display, pbuffer);
        if (context) glXDestroyContext(display, context);
    }
};

// X errors while the context is made and tried are counted, not fatal: Xlib's own
// handler would end the program. Set only on the UI thread, around calls that sync.
int x_errors = 0;
int count_x_error(Display*, XErrorEvent*) {
    ++x_errors;
    return 0;
}

class CountedXErrors {
public:
    explicit CountedXErrors(Display* display) : display_(display), previous_(XSetErrorHandler(count_x_error)) {
        x_errors = 0;
    }
    ~CountedXErrors() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    // True when no request since the last look has failed (waits for the server).
    bool none() {
        XSync(display_, False);
        return std::exchange(x_errors, 0) == 0;
    }

private:
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*);
};

// The framebuffer configuration `context` was made with.
GLXFBConfig config_of(Display* display, GLXContext context) {
    int id = 0;
    if (glXQueryContext(display, context, GLX_FBCONFIG_ID, &id) != Success) return nullptr;
    const int wanted[] = {GLX_FBCONFIG_ID, id, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), wanted, &count);
    if (!configs) return nullptr;
    GLXFBConfig config = count > 0 ? configs[0] : nullptr;
    XFree(configs);
    return config;
}

// Makes `made` current on this thread, then puts back what was current.
bool try_current(GlxContext& made, GLXDrawable drawable, CountedXErrors& errors) {
    Display* display = made.display;
    const GLXDrawable draw = glXGetCurrentDrawable();
    const GLXDrawable read = glXGetCurrentReadDrawable();
    const GLXContext current = glXGetCurrentContext();
    const bool made_current = glXMakeContextCurrent(display, drawable, drawable, made.context);
    const bool clean = errors.none();
    glXMakeContextCurrent(display, draw, read, current);
    return made_current && clean && errors.none();
}

}  // namespace

std::optional<SharedGlContext> make_shared_gl_context(GLFWwindow* window) {
    Display* display = glfwGetX11Display();
    const GLXContext share = glfwGetGLXContext(window);
    if (!display || !share) return std::nullopt;
    const GLXFBConfig config = config_of(display, share);
    const auto create = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    if (!config || !create) return std::nullopt;

    auto made = std::make_shared<GlxContext>();
    made->display = display;
    CountedXErrors errors(display);
    // As the window's: OpenGL 3.3, core profile, forward compatible, direct.
    const int attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 3,
                              GLX_CONTEXT_MINOR_VERSION_ARB, 3,
                              GLX_CONTEXT_PROFILE_MASK_ARB,  GLX_CONTEXT_CORE_PROFILE_BIT_ARB,
                              GLX_CONTEXT_FLAGS_ARB,         GLX_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB,
                              None};
    made->context = create(display, config, share, True, attributes);
    if (!made->context || !errors.none()) return std::nullopt;
    // An OpenGL 3 context needs no drawable where the driver allows it; else a pbuffer.
    if (!try_current(*made, None, errors)) {
        const int size[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None};
        made->pbuffer = glXCreatePbuffer(display, config, size);
        if (!made->pbuffer || !errors.none() || !try_current(*made, made->pbuffer, errors)) return std::nullopt;
    }
    return SharedGlContext{[made] {
                               const GLXDrawable drawable = made->pbuffer ? made->pbuffer : None;
                               return glXMakeContextCurrent(made->display, drawable, drawable, made->context) == True;
                           },
                           [made] { glXMakeContextCurrent(made->display, None, None, nullptr); }};
}

}  // namespace plume
