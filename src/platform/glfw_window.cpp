// The window layer: GLFW 3.3 with an OpenGL 3.3 core context and ImGui's OpenGL3
// renderer. ImGui's GLFW backend is initialised without its callbacks; our callbacks
// collect the frame's input records, which then feed ImGui (imgui_input.h).

#include "base/text.h"
#include "platform/window.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <imgui.h>
#include <imgui/backends/imgui_impl_glfw.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clipboard.h"
#include "platform/close_signals.h"
#include "platform/font_atlas.h"
#include "platform/gl_renderer.h"
#include "platform/glfw_keys.h"
#include "platform/glx_context.h"
#include "platform/imgui_input.h"
#include "platform/imgui_setup.h"
#include "platform/input_collector.h"

namespace plume {
namespace {

// After input ImGui needs a couple of frames to settle (hover states, opened popups);
// they are drawn at this pace and then the loop sleeps again.
constexpr int kSettleFrames = 2;
constexpr double kSettleInterval = 1.0 / 60.0;

std::string glfw_error_text() {
    const char* description = nullptr;
    const int code = glfwGetError(&description);
    if (code == GLFW_NO_ERROR) return "unknown window system error";
    return description ? std::string(description) : "window system error " + std::to_string(code);
}

struct GlfwSession {
    bool ok = glfwInit() == GLFW_TRUE;
    ~GlfwSession() {
        if (ok) glfwTerminate();
    }
};

// Repaint requests wake the loop through the window library while it is up: from when
// it has been initialised to just before it ends.
class LoopWaking {
public:
    explicit LoopWaking(RepaintScheduler& repaint) : repaint_(repaint) {
        repaint_.wake_with([] { glfwPostEmptyEvent(); });
    }
    ~LoopWaking() { repaint_.shut_down(); }
    LoopWaking(const LoopWaking&) = delete;
    LoopWaking& operator=(const LoopWaking&) = delete;

private:
    RepaintScheduler& repaint_;
};

struct WindowHandle {
    GLFWwindow* window = nullptr;
    ~WindowHandle() {
        if (window) glfwDestroyWindow(window);
    }
};

struct ImGuiSession {
    explicit ImGuiSession(ImFontAtlas* fonts) : context(ImGui::CreateContext(fonts)) {}
    ImGuiContext* context;
    bool platform = false;
    ~ImGuiSession() {
        if (platform) ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext(context);
    }
};

// The callbacks' view of the running window.
struct WindowInput {
    InputCollector collector;
    // Read when the paste shortcut is pressed, on the UI thread: a read ends once the
    // owner has been silent for the idle timeout (the window library's own clipboard
    // call waits for ever).
    std::unique_ptr<SystemClipboard> clipboard;
};

// What the toolkit's text inputs paste and copy through. Their paste is the text of the
// frame's paste event, read when the shortcut was pressed; text with characters the
// toolkit cannot keep goes in through the inputs' own route for typed text instead.
// What they copy is atlas text: the characters under private codes are put back.
struct ToolkitClipboard {
    std::string paste;
    UiFonts* fonts = nullptr;
};

const char* toolkit_paste_text(void* user_data) {
    const auto* clipboard = static_cast<const ToolkitClipboard*>(user_data);
    return clipboard->paste.c_str();
}

void toolkit_copy_text(void* user_data, const char* text) {
    const auto* clipboard = static_cast<const ToolkitClipboard*>(user_data);
    if (!text) return;
    (void)own_clipboard_text(clipboard->fonts ? clipboard->fonts->text_of(text) : std::string(text));
}

// The frame's last paste, as the toolkit's inputs may take it.
std::string toolkit_paste_of(const FrameInput& input) {
    std::string text;
    for (const InputEvent& event : input.events) {
        if (const auto* paste = std::get_if<PasteEvent>(&event)) text = paste->text;
    }
    if (has_private_code_characters(text)) return {};
    return text;
}

WindowInput& input_of(GLFWwindow* window) { return *static_cast<WindowInput*>(glfwGetWindowUserPointer(window)); }

bool is_modifier_key(int key) {
    switch (key) {
        case GLFW_KEY_LEFT_SHIFT: case GLFW_KEY_RIGHT_SHIFT:
        case GLFW_KEY_LEFT_CONTROL: case GLFW_KEY_RIGHT_CONTROL:
        case GLFW_KEY_LEFT_ALT: case GLFW_KEY_RIGHT_ALT:
        case GLFW_KEY_LEFT_SUPER: case GLFW_KEY_RIGHT_SUPER:
            return true;
        default:
            return false;
    }
}

void on_key(GLFWwindow* window, int glfw_key, int scancode, int action, int mods) {
    InputCollector& in = input_of(window).collector;
    if (is_modifier_key(glfw_key)) {
        in.modifiers_changed(current_modifiers(window));
        return;
    }
    const Key key = key_from_glfw(glfw_key, scancode);
    if (key == Key::Unknown) return;
    const KeyEvent event{key, action != GLFW_RELEASE, action == GLFW_REPEAT, modifiers_from_glfw(mods)};
    std::string pasted;
    if (is_paste_shortcut(event) && ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput) {
        // In a text input the paste shortcut also delivers the clipboard's plain text, as
        // a paste event, when there is some; on the canvas the paste's job reads the
        // clipboard itself, so a slow owner never holds the window. What arrives while
        // the clipboard is read belongs to the frames after the paste.
        const SystemClipboard* clipboard = input_of(window).clipboard.get();
        std::optional<std::string> text = clipboard ? clipboard->plain_text() : std::nullopt;
        if (text) pasted = std::move(*text);
    }
    in.key(event, std::move(pasted));
}

void on_char(GLFWwindow* window, unsigned int code_point) {
    std::string utf8;
    append_utf8(utf8, char32_t(code_point));
    input_of(window).collector.text(std::move(utf8));
}

void on_mouse_button(GLFWwindow* window, int button, int action, int mods) {
    if (button < 0 || button >= int(kPointerButtonCount)) return;
    input_of(window).collector.button(PointerButton(button), action == GLFW_PRESS, modifiers_from_glfw(mods));
}

void on_cursor_pos(GLFWwindow* window, double x, double y) {
    input_of(window).collector.pointer_moved({float(x), float(y)});
}

void on_cursor_enter(GLFWwindow* window, int entered) {
    if (entered) {
        double x = 0;
        double y = 0;
        glfwGetCursorPos(window, &x, &y);
        input_of(window).collector.pointer_moved({float(x), float(y)});
    } else {
        input_of(window).collector.pointer_left();
    }
}

void on_scroll(GLFWwindow* window, double dx, double dy) {
    input_of(window).collector.scroll({float(dx) * kScrollPointsPerLine, float(dy) * kScrollPointsPerLine});
}

void on_drop(GLFWwindow* window, int count, const char** paths) {
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < count; ++i) files.emplace_back(paths[i]);
    input_of(window).collector.files_dropped(std::move(files));
}

void on_focus(GLFWwindow* window, int focused) { input_of(window).collector.focus_changed(focused != 0); }

void on_close(GLFWwindow* window) {
    // The program decides when to end: the frame that sees the request saves first.
    glfwSetWindowShouldClose(window, GLFW_FALSE);
    input_of(window).collector.close_requested();
}

void on_refresh(GLFWwindow* window) { input_of(window).collector.redraw_needed(); }
void on_size(GLFWwindow* window, int, int) { input_of(window).collector.redraw_needed(); }

void install_callbacks(GLFWwindow* window, bool accept_drops) {
    glfwSetKeyCallback(window, on_key);
    glfwSetCharCallback(window, on_char);
    glfwSetMouseButtonCallback(window, on_mouse_button);
    glfwSetCursorPosCallback(window, on_cursor_pos);
    glfwSetCursorEnterCallback(window, on_cursor_enter);
    glfwSetScrollCallback(window, on_scroll);
    if (accept_drops) glfwSetDropCallback(window, on_drop);
    glfwSetWindowFocusCallback(window, on_focus);
    glfwSetWindowCloseCallback(window, on_close);
    glfwSetWindowRefreshCallback(window, on_refresh);
    glfwSetWindowSizeCallback(window, on_size);
}

// Sleeps until input arrived, a close signal came or the earliest repaint request is
// due. Each time it wakes, and before it returns, it runs the between-frames tasks,
// and it wakes by the time they give too; what they do draws no frame unless they ask.
void wait_for_frame(const InputCollector& collector, RepaintScheduler& repaint, const CloseSignals& signals) {
    for (;;) {
        const std::optional<MonoTime> task_due = repaint.run_between_frames();
        if (collector.has_pending() || signals.requested()) return;
        const std::optional<MonoTime> deadline = repaint.deadline();
        const MonoTime now = std::chrono::steady_clock::now();
        if (deadline && *deadline <= now) return;
        std::optional<MonoTime> until = deadline;
        if (task_due && (!until || *task_due < *until)) until = task_due;
        if (!until) {
            glfwWaitEvents();
        } else if (*until <= now) {
            glfwPollEvents();
        } else {
            glfwWaitEventsTimeout(std::chrono::duration<double>(*until - now).count());
        }
    }
}

void apply_commands(GLFWwindow* window, const std::vector<ViewportCommand>& commands) {
    for (const ViewportCommand& command : commands) {
        if (const auto* title = std::get_if<viewport::SetTitle>(&command)) {
            glfwSetWindowTitle(window, title->title.c_str());
        } else if (const auto* level = std::get_if<viewport::SetAlwaysOnTop>(&command)) {
            glfwSetWindowAttrib(window, GLFW_FLOATING, level->on ? GLFW_TRUE : GLFW_FALSE);
        }
    }
}

bool had_input(const FrameInput& input) {
    return !input.events.empty() || input.pointer_delta != ScreenPoint{} || input.scroll != ScreenPoint{} ||
           !input.dropped_files.empty() || input.close_requested;
}

// Between frames: records the characters typed or pasted and rebuilds the font atlas
// when the frame showed characters or sizes it lacks. True when it was rebuilt.
bool refresh_fonts(const FrameInput& input, UiFonts& fonts, ImGuiIO& io) {
    for (const InputEvent& event : input.events) {
        if (const auto* text = std::get_if<TextEvent>(&event)) fonts.note_text(text->text);
        if (const auto* paste = std::get_if<PasteEvent>(&event)) fonts.note_text(paste->text);
    }
    const Result<bool> rebuilt = fonts.refresh(*io.Fonts);
    if (!rebuilt) {
        // The atlas of the failed build is unusable; the last good one cannot come back,
        // so the start set is built again.
        std::fprintf(stderr, "plumedeck: the font atlas could not be rebuilt: %s\n", rebuilt.error().c_str());
        if (Status again = fonts.build(*io.Fonts); !again) return false;
    }
    io.FontDefault = fonts.default_font();
    return !rebuilt || *rebuilt;
}

}  // namespace

Status run_window(const WindowOptions& options, const AppFactory& make_app) {
    // Repaint requests wake nothing until the window library is up.
    RepaintScheduler repaint(system_clock(), nullptr);
    // From here a termination signal is a close request for the first frame that runs.
    CloseSignals close_signals([wake = repaint.handle()] { wake.request_repaint(); });
    // The application comes first, even before the window library, so that the work
    // its first frame needs (the board's pictures) runs while the library, the window,
    // the renderer and the fonts are made. It must not outlive the renderer once it
    // has textures: it is destroyed at the end of the loop.
    std::unique_ptr<Application> app = make_app();
    app->start(ScreenRect{{0, 0}, {float(options.width), float(options.height)}}, repaint.handle());
    GlfwSession glfw;
    if (!glfw.ok) return Error{glfw_error_text()};
    const LoopWaking waking(repaint);

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, options.transparent ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_name.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_name.c_str());

    // The font atlas is built, and the icon made, while the window and its GL context
    // are made (each takes a tenth of a second or more); the atlas needs no ImGui
    // context, and this thread touches it only once the builder has been joined. The
    // atlas outlives the ImGui context that uses it.
    ImFontAtlas atlas;
    std::optional<Result<UiFonts>> built_fonts;
    RgbaImage icon;
    std::jthread font_builder([&atlas, &built_fonts, &icon, &options] {
        built_fonts.emplace(build_ui_fonts(atlas));
        if (options.icon) icon = options.icon();
    });

    // Hidden until its first frame is painted: a window shown at once would be an
    // empty, see-through rectangle while the fonts and the board load.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    WindowHandle handle;
    handle.window = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
    if (!handle.window) return Error{glfw_error_text()};
    GLFWwindow* window = handle.window;
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    // The texture upload thread's context; without one textures are uploaded on this thread.
    std::optional<SharedGlContext> upload_context = make_shared_gl_context(window);

    font_builder.join();
    if (!icon.empty()) {
        GLFWimage image{int(icon.width), int(icon.height), icon.pixels.data()};
        glfwSetWindowIcon(window, 1, &image);
        (void)glfwGetError(nullptr);  // a window manager without icons is no failure
    }
    ImGuiSession imgui(&atlas);
    ImGuiIO& io = ImGui::GetIO();
    Result<UiFonts>& fonts = *built_fonts;
    if (!fonts) return Error{fonts.error()};
    setup_imgui(io, ImGui::GetStyle(), *fonts);
    imgui.platform = ImGui_ImplGlfw_InitForOpenGL(window, false);
    if (!imgui.platform) return Error{"the window system could not be connected to the user interface"};
    configure_imgui_io(io);  // the backend installs its own key map; ours is plume::Key
    std::optional<GlRenderer> renderer(std::in_place, std::move(upload_context));
    if (!renderer->ok()) return Error{"the OpenGL 3.3 renderer could not start"};

    WindowInput window_input;
    window_input.clipboard = open_system_clipboard();
    ToolkitClipboard toolkit_clipboard{{}, &*fonts};
    io.GetClipboardTextFn = toolkit_paste_text;
    io.SetClipboardTextFn = toolkit_copy_text;
    io.ClipboardUserData = &toolkit_clipboard;
    glfwSetWindowUserPointer(window, &window_input);
    install_callbacks(window, options.accept_file_drops);

    ImGuiInputFeeder feeder;
    // For measuring: PLUMEDECK_FRAME_TIMES names a file that gets one line per frame
    // appended, the monotonic time the frame started and how long it took up to its
    // swap, in seconds.
    const char* frame_times_path = std::getenv("PLUMEDECK_FRAME_TIMES");
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> frame_times(
        frame_times_path ? std::fopen(frame_times_path, "a") : nullptr, &std::fclose);
    {
        int settle = 0;
        bool first = true;
        bool shown = false;
        for (;;) {
            if (!first) wait_for_frame(window_input.collector, repaint, close_signals);
            first = false;
            const bool signalled = close_signals.take_request();
            if (signalled) window_input.collector.close_requested();
            repaint.clear();
            const auto frame_start = std::chrono::steady_clock::now();
            FrameInput input = window_input.collector.take();
            input.close_signalled = signalled;
            toolkit_clipboard.paste = toolkit_paste_of(input);

            renderer->new_frame();
            ImGui_ImplGlfw_NewFrame();
            feeder.apply(input, io);
            ImGui::NewFrame();
            renderer->use_premultiplied_blending();

            int width = 0;
            int height = 0;
            glfwGetWindowSize(window, &width, &height);
            std::vector<ViewportCommand> commands;
            FrameContext frame{input, ScreenRect{{0, 0}, {float(width), float(height)}}, repaint.handle(), renderer->textures(),
                               *fonts, commands};
            app->update(frame);

            ImGui::Render();
            int fb_width = 0;
            int fb_height = 0;
            glfwGetFramebufferSize(window, &fb_width, &fb_height);
            renderer->render(fb_width, fb_height, app->clear_color());
            glfwSwapBuffers(window);
            if (frame_times) {
                const auto end = std::chrono::steady_clock::now();
                std::fprintf(frame_times.get(), "%.6f %.6f\n",
                             std::chrono::duration<double>(frame_start.time_since_epoch()).count(),
                             std::chrono::duration<double>(end - frame_start).count());
                std::fflush(frame_times.get());
            }
            apply_commands(window, commands);
            if (refresh_fonts(input, *fonts, io)) {
                renderer->reload_font_texture();
                repaint.handle().request_repaint_after(seconds(0.0));
            }

            if (!shown) {
                shown = true;
                // The first frame is painted: the window may show. It is painted once
                // more right away, now that it is on the screen.
                glfwShowWindow(window);
                repaint.handle().request_repaint_after(seconds(0.0));
            }
            if ((input.close_requested && app->close_accepted()) || app->close_finished()) break;
            if (had_input(input)) settle = kSettleFrames;
            if (settle > 0 || feeder.needs_followup()) {
                if (settle > 0) --settle;
                repaint.handle().request_repaint_after(seconds(kSettleInterval));
            }
        }
        // Textures die with the application, while the GL context still exists.
        app.reset();
    }
    renderer.reset();  // before ImGui's platform side and the context go
    return {};
}

}  // namespace plume
