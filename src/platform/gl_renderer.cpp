/*
 * Draws ImGui's frames through its OpenGL 3.3 backend and makes the program's textures. The
 * renderer adds a premultiplied blending callback and a pair of marker callbacks: render() points
 * every marker at one shared ClampedImageProgram, so that during ImGui's drawing a begin marker
 * swaps in a shader that clamps samples to the texture-coordinate box of the commands up to its
 * end marker, and the end marker restores ImGui's program. GlTextureUploader makes small pictures
 * at once and queues large ones to a thread with its own shared context, under one mutex. That
 * thread waits for the frame between copies, and finished textures are collected by ticket through
 * take_finished_uploads().
 */
#include "platform/gl_renderer.h"

// Makes glext.h declare entry points such as glBlendFuncSeparate, glGenerateMipmap and
// glBindAttribLocation as callable prototypes.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <pthread.h>

#include <algorithm>
#include <cfloat>
#include <iterator>
#include <string>

#include <imgui.h>
#include <imgui/backends/imgui_impl_opengl3.h>

#include "platform/imgui_setup.h"

namespace plume {
namespace {

// Every colour and texture is premultiplied, so the source colour is added as it is (factor one)
// rather than multiplied by its alpha again.
void premultiplied_blending(const ImDrawList*, const ImDrawCmd*) {
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

// ImGui's own vertex stage, and a fragment stage that keeps every sample inside the
// rectangle CropUv. The inset is half a texel of the level the sampler reads (one
// pixel's footprint in texels, at least one texel), so the bilinear footprint never
// reaches a texel outside; the level itself is chosen from the unclamped
// coordinates, as the neighbouring pixels choose it.
constexpr const char* kClampedVertexShader = R"(#version 330 core
uniform mat4 ProjMtx;
in vec2 Position;
in vec2 UV;
in vec4 Color;
out vec2 Frag_UV;
out vec4 Frag_Color;
void main() {
    Frag_UV = UV;
    Frag_Color = Color;
    gl_Position = ProjMtx * vec4(Position.xy, 0.0, 1.0);
}
)";

// The middle point keeps lo <= hi for a crop narrower than two insets: with CropUv.x from 0.100 to
// 0.102 and an inset of 0.005, lo = min(0.105, 0.101) and hi = max(0.097, 0.101), so every sample
// is taken at 0.101.
constexpr const char* kClampedFragmentShader = R"(#version 330 core
uniform sampler2D Texture;
uniform vec4 CropUv;
in vec2 Frag_UV;
in vec4 Frag_Color;
out vec4 Out_Color;
void main() {
    vec2 size = vec2(textureSize(Texture, 0));
    vec2 dx = dFdx(Frag_UV);
    vec2 dy = dFdy(Frag_UV);
    float footprint = max(length(dx * size), length(dy * size));
    vec2 inset = 0.5 * max(footprint, 1.0) / size;
    vec2 middle = 0.5 * (CropUv.xy + CropUv.zw);
    vec2 lo = min(CropUv.xy + inset, middle);
    vec2 hi = max(CropUv.zw - inset, middle);
    Out_Color = Frag_Color * textureGrad(Texture, clamp(Frag_UV, lo, hi), dx, dy);
}
)";

// Returns 0 when compilation fails, without reading the log; the caller treats 0 as failure.
GLuint compile_shader(GLenum stage, const char* source) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

// The program of the clamped images, built at the first marker, when ImGui's own
// program is current and tells the attribute locations its vertex array uses.
struct ClampedImageProgram {
    GLuint program = 0;
    bool failed = false;     // then the markers do nothing and images draw as before
    GLint projection = -1;
    GLint texture = -1;
    GLint crop = -1;
    GLint previous = 0;      // ImGui's program, restored by the end marker
    // Set only between a begin marker that switched programs and its end marker, so an end marker
    // alone restores nothing.
    bool active = false;
    float ortho[16] = {};    // this frame's projection, as ImGui computes it

    ClampedImageProgram() = default;
    ClampedImageProgram(const ClampedImageProgram&) = delete;
    ClampedImageProgram& operator=(const ClampedImageProgram&) = delete;
    ~ClampedImageProgram() {
        if (program) glDeleteProgram(program);
    }

    // Tries to build the program once. `failed` is set first so that every early return leaves it
    // set and later markers return at once. The program is linked with the same attribute
    // locations as ImGui's program, so ImGui's vertex array, already bound, feeds it unchanged.
    bool ready(GLuint imgui_program) {
        if (program || failed) return program != 0;
        failed = true;
        const char* names[] = {"Position", "UV", "Color"};
        GLint locations[3];
        for (int i = 0; i < 3; ++i) {
            locations[i] = imgui_program ? glGetAttribLocation(imgui_program, names[i]) : -1;
            if (locations[i] < 0) return false;
        }
        const GLuint vertex = compile_shader(GL_VERTEX_SHADER, kClampedVertexShader);
        const GLuint fragment = compile_shader(GL_FRAGMENT_SHADER, kClampedFragmentShader);
        GLuint linked = 0;
        if (vertex && fragment) {
            linked = glCreateProgram();
            glAttachShader(linked, vertex);
            glAttachShader(linked, fragment);
            for (int i = 0; i < 3; ++i) glBindAttribLocation(linked, GLuint(locations[i]), names[i]);
            glLinkProgram(linked);
            GLint ok = GL_FALSE;
            glGetProgramiv(linked, GL_LINK_STATUS, &ok);
            if (ok != GL_TRUE) {
                glDeleteProgram(linked);
                linked = 0;
            }
        }
        if (vertex) glDeleteShader(vertex);
        if (fragment) glDeleteShader(fragment);
        if (!linked) return false;
        program = linked;
        // A location of -1, for a uniform the linker dropped, makes the matching glUniform call a
        // no-op.
        projection = glGetUniformLocation(program, "ProjMtx");
        texture = glGetUniformLocation(program, "Texture");
        crop = glGetUniformLocation(program, "CropUv");
        failed = false;
        return true;
    }
};

namespace {

// Restores the program saved by begin_clamp, and only when that marker switched, so a failed or
// empty begin leaves ImGui's program in place.
void end_clamp(const ImDrawList*, const ImDrawCmd* cmd) {
    auto* clamped = static_cast<ClampedImageProgram*>(cmd->UserCallbackData);
    if (!clamped || !clamped->active) return;
    glUseProgram(GLuint(clamped->previous));
    clamped->active = false;
}

// Switches to the clamping program with the bounding box of the texture coordinates
// drawn up to the end marker.
void begin_clamp(const ImDrawList* list, const ImDrawCmd* cmd) {
    auto* clamped = static_cast<ClampedImageProgram*>(cmd->UserCallbackData);
    if (!clamped) return;
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    if (!clamped->ready(GLuint(current))) return;
    // Takes the union of the texture coordinates of every indexed vertex in the plain draw
    // commands after this marker, up to the next end marker or the list's end. Other callbacks are
    // skipped, and out-of-range indices stop the scan or are skipped.
    ImVec2 lo(FLT_MAX, FLT_MAX);
    ImVec2 hi(-FLT_MAX, -FLT_MAX);
    const ImDrawCmd* end = list->CmdBuffer.Data + list->CmdBuffer.Size;
    for (const ImDrawCmd* next = cmd + 1; next < end && next->UserCallback != end_clamp; ++next) {
        if (next->UserCallback) continue;
        for (unsigned i = 0; i < next->ElemCount; ++i) {
            const unsigned at = next->IdxOffset + i;
            if (at >= unsigned(list->IdxBuffer.Size)) break;
            const unsigned vertex = next->VtxOffset + list->IdxBuffer[int(at)];
            if (vertex >= unsigned(list->VtxBuffer.Size)) continue;
            const ImVec2 uv = list->VtxBuffer[int(vertex)].uv;
            lo = ImVec2(std::min(lo.x, uv.x), std::min(lo.y, uv.y));
            hi = ImVec2(std::max(hi.x, uv.x), std::max(hi.y, uv.y));
        }
    }
    // With no vertex, lo stays at FLT_MAX above hi, so the program is left unchanged and `active`
    // stays false.
    if (!(lo.x <= hi.x && lo.y <= hi.y)) return;  // nothing drawn
    clamped->previous = current;
    clamped->active = true;
    glUseProgram(clamped->program);
    // The same projection ImGui uses, and unit 0, where ImGui's backend binds each command's
    // texture.
    glUniformMatrix4fv(clamped->projection, 1, GL_FALSE, clamped->ortho);
    glUniform1i(clamped->texture, 0);
    glUniform4f(clamped->crop, lo.x, lo.y, hi.x, hi.y);
}

// The markers are drawn by this renderer only: before drawing, each learns where
// the program lives and the frame's projection is noted, as ImGui sets it up.
void prepare_clamped_images(ImDrawData* data, ClampedImageProgram& clamped) {
    // Column-major orthographic matrix. For DisplayPos (0, 0) and size 800 by 600, x is scaled by
    // 2/800 and y by -2/600, with offsets -1 and 1, so the top-left corner maps to (-1, 1).
    const float l = data->DisplayPos.x;
    const float r = data->DisplayPos.x + data->DisplaySize.x;
    const float t = data->DisplayPos.y;
    const float b = data->DisplayPos.y + data->DisplaySize.y;
    const float ortho[16] = {2.0f / (r - l),    0.0f, 0.0f, 0.0f, 0.0f, 2.0f / (t - b), 0.0f, 0.0f, 0.0f, 0.0f, -1.0f,
                             0.0f, (r + l) / (l - r), (t + b) / (b - t), 0.0f, 1.0f};
    std::copy(std::begin(ortho), std::end(ortho), clamped.ortho);
    // Cleared so that a pair left open by an earlier frame cannot make an end marker restore a
    // stale program.
    clamped.active = false;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        // The markers are added with null data, so the shared program is attached here, on every
        // frame, before ImGui runs the callbacks.
        for (ImDrawCmd& cmd : data->CmdLists[n]->CmdBuffer) {
            if (cmd.UserCallback == begin_clamp || cmd.UserCallback == end_clamp) cmd.UserCallbackData = &clamped;
        }
    }
}

}  // namespace

// Each begin must be followed by an end in the same draw list; the image commands drawn between
// them are clamped to their joint texture-coordinate box.
void begin_clamped_image(ImDrawList& draw) { draw.AddCallback(begin_clamp, nullptr); }
void end_clamped_image(ImDrawList& draw) { draw.AddCallback(end_clamp, nullptr); }

namespace {

// ImGui's renderer with its shaders and font texture made now, with the window,
// rather than in the first frame. False, with nothing left started, when it fails.
bool start_imgui_renderer() {
    // Creating the device objects now reports a failure at start. On failure, Shutdown undoes
    // Init, so nothing is left started.
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) return false;
    if (ImGui_ImplOpenGL3_CreateDeviceObjects()) return true;
    ImGui_ImplOpenGL3_Shutdown();
    return false;
}

}  // namespace

// The background context is passed on only when ImGui's renderer started; otherwise the uploader
// has no thread and makes every texture at once.
GlRenderer::GlRenderer(std::optional<SharedGlContext> uploads)
    : ok_(start_imgui_renderer()), uploader_(ok_ ? std::move(uploads) : std::nullopt) {}

GlRenderer::~GlRenderer() {
    // The clamped program is deleted before ImGui's renderer shuts down.
    clamped_images_.reset();
    if (ok_) ImGui_ImplOpenGL3_Shutdown();
}

void GlRenderer::new_frame() { ImGui_ImplOpenGL3_NewFrame(); }

void GlRenderer::use_premultiplied_blending() {
    ImGui::GetBackgroundDrawList()->AddCallback(premultiplied_blending, nullptr);
}

void GlRenderer::render(int framebuffer_width, int framebuffer_height, const ClearColor& clear) {
    // Marks the frame as being drawn for the whole of this call; the upload thread's
    // give_way_to_the_frame() waits between copies while frame_drawing_ is set.
    uploader_.frame_drawing(true);
    clear_transparent_vertex_colors(ImGui::GetDrawData());
    glViewport(0, 0, framebuffer_width, framebuffer_height);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    // Made at the first render, and kept for the renderer's life, since every marker holds a
    // pointer to it.
    if (!clamped_images_) clamped_images_ = std::make_unique<ClampedImageProgram>();
    prepare_clamped_images(ImGui::GetDrawData(), *clamped_images_);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    uploader_.frame_drawing(false);
}

// Used after the font atlas is rebuilt: the old font texture is destroyed and a new one is made
// from the atlas's current data.
void GlRenderer::reload_font_texture() {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
}

// Blocks until the thread reports whether its context became current. If it did not, the thread is
// joined and thread_ stays unjoinable, which sends every later upload down the at-once path.
GlTextureUploader::GlTextureUploader(std::optional<SharedGlContext> background) {
    if (!background) return;
    std::promise<bool> started;
    std::future<bool> ready = started.get_future();
    thread_ = std::thread([this, context = std::move(*background), started = std::move(started)]() mutable {
        run_uploads(std::move(context), std::move(started));
    });
    if (!ready.get()) thread_.join();  // no context on that thread: uploads are made at once
}

GlTextureUploader::~GlTextureUploader() {
    // stopping_ is set under the mutex so the wait predicate cannot miss it; pictures still queued
    // are dropped, not made.
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    queue_.clear();
    done_.clear();  // frees the textures nobody took, while this uploader still exists
}

// Does nothing on the UI thread; on the upload thread it polls every 100 microseconds until the
// frame in progress has been drawn.
void GlTextureUploader::give_way_to_the_frame() const {
    if (!thread_.joinable() || std::this_thread::get_id() != thread_.get_id()) return;
    while (frame_drawing_.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

void GlTextureUploader::run_uploads(SharedGlContext context, std::promise<bool> started) {
    pthread_setname_np(pthread_self(), "texture uploads");
    // The promise is answered on both paths, so the constructor's wait always ends.
    if (!context.make_current()) {
        started.set_value(false);
        return;
    }
    started.set_value(true);
    for (;;) {
        std::unique_lock lock(mutex_);
        // Stopping takes precedence over pictures still in the queue.
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) break;
        auto [ticket, picture] = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();

        picture.touched_memory.reset();  // the texture's allocation may take it
        Result<Texture> texture = make_texture(picture.image, picture.levels, picture.options);
        glFinish();  // complete before the UI thread draws with it
        std::optional<RepaintHandle> repaint = std::move(picture.repaint);
        picture = TextureUpload{};  // the pictures and what they keep go before the reply
        lock.lock();
        // The result is published under the mutex, and the repaint is requested after unlocking,
        // so the UI thread's next take_finished_uploads() finds it.
        done_.push_back(FinishedUpload{ticket, std::move(texture)});
        lock.unlock();
        if (repaint) repaint->request_repaint();
    }
    context.release();
}

std::uint64_t GlTextureUploader::start_upload(TextureUpload picture) {
    // Counts the base image and every given level. Small totals, or an uploader without a thread,
    // take the base class's at-once path; queued tickets come from ++last_ticket_, so the first is
    // 1.
    std::size_t bytes = picture.image.pixels.size();
    for (const RgbaImage& level : picture.levels) bytes += level.pixels.size();
    if (!thread_.joinable() || bytes <= kUploadAtOnceBytes) return TextureUploader::start_upload(std::move(picture));
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(mutex_);
        ticket = ++last_ticket_;
        queue_.emplace_back(ticket, std::move(picture));
    }
    wake_.notify_one();
    return ticket;
}

std::vector<FinishedUpload> GlTextureUploader::take_finished_uploads() {
    // The textures made at once come first, then those finished on the thread since the last call.
    std::vector<FinishedUpload> made = TextureUploader::take_finished_uploads();  // made at once
    if (!thread_.joinable()) return made;
    std::lock_guard lock(mutex_);
    for (FinishedUpload& upload : done_) made.push_back(std::move(upload));
    done_.clear();
    return made;
}

Result<Texture> GlTextureUploader::upload(const RgbaImage& image, const TextureOptions& options) {
    return make_texture(image, {}, options);
}

Result<Texture> GlTextureUploader::upload_levels(const TextureUpload& picture) {
    return make_texture(picture.image, picture.levels, picture.options);
}

namespace {

// The most bytes one call copies into a texture.
constexpr std::size_t kUploadBandBytes = std::size_t(4) << 20;

// True when `levels` are the whole mipmap chain below `image`.
bool whole_chain(const RgbaImage& image, std::span<const RgbaImage> levels) {
    // Each level must halve both sides, rounded down with a minimum of 1, and carry w*h*4 bytes,
    // ending exactly at 1 by 1. An 8 by 4 image needs 4 by 2, 2 by 1 and 1 by 1; a chain that is
    // short, or longer than that, is rejected.
    std::uint32_t w = image.width;
    std::uint32_t h = image.height;
    for (const RgbaImage& level : levels) {
        if (w == 1 && h == 1) return false;
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        if (level.width != w || level.height != h || level.pixels.size() != std::size_t(w) * h * 4) return false;
    }
    return w == 1 && h == 1;
}

}  // namespace

Result<Texture> GlTextureUploader::make_texture(const RgbaImage& image, std::span<const RgbaImage> levels,
                                                const TextureOptions& options) {
    // An empty image, or one wider or taller than GL_MAX_TEXTURE_SIZE, is refused before any
    // texture is made.
    if (image.empty()) return Error{"the image is empty"};
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    if (image.width > std::uint32_t(max_size) || image.height > std::uint32_t(max_size)) {
        return Error{"the image is larger than the largest texture (" + std::to_string(max_size) + " pixels)"};
    }
    // Drains errors left by earlier calls, so the single glGetError after the copies reports only
    // this texture.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint id = 0;
    glGenTextures(1, &id);
    if (id == 0) return Error{"no texture could be created"};
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, options.mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // RGBA8 rows are always a multiple of 4 bytes, and row length 0 means the rows are packed
    // tight.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Given levels are used only for a mipmapped texture with a whole chain; otherwise, for a
    // mipmapped texture, the driver generates the chain after level 0.
    const bool given = options.mipmaps && !levels.empty() && whole_chain(image, levels);
    // Level 0 first: the texture's storage, every level of it, is made then. A large
    // picture goes in bands of rows, since the renderer lets no other context draw
    // while it copies one.
    const std::size_t row_bytes = std::size_t(image.width) * 4;
    // For example, a 4096-pixel-wide image has 16384-byte rows, which gives bands of 256 rows; an
    // image whose rows exceed 4 MiB still goes one row at a time.
    const std::uint32_t band = std::uint32_t(std::max<std::size_t>(1, kUploadBandBytes / row_bytes));
    give_way_to_the_frame();
    if (image.height <= band) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(image.width), GLsizei(image.height), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, image.pixels.data());
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(image.width), GLsizei(image.height), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
        for (std::uint32_t y = 0; y < image.height; y += band) {
            const std::uint32_t rows = std::min(band, image.height - y);
            give_way_to_the_frame();
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, GLint(y), GLsizei(image.width), GLsizei(rows), GL_RGBA,
                            GL_UNSIGNED_BYTE, image.pixels.data() + std::size_t(y) * row_bytes);
        }
    }
    if (given) {
        for (std::size_t i = 0; i < levels.size(); ++i) {
            const RgbaImage& level = levels[i];
            give_way_to_the_frame();
            glTexImage2D(GL_TEXTURE_2D, GLint(i + 1), GL_RGBA8, GLsizei(level.width), GLsizei(level.height), 0,
                         GL_RGBA, GL_UNSIGNED_BYTE, level.pixels.data());
        }
    } else if (options.mipmaps) {
        glGenerateMipmap(GL_TEXTURE_2D);
    }
    const GLenum error = glGetError();
    // The previous binding is restored on every path after glGenTextures, so the caller's texture
    // state is unchanged.
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    if (error != GL_NO_ERROR) {
        glDeleteTextures(1, &id);
        return Error{error == GL_OUT_OF_MEMORY ? "out of texture memory" : "the texture could not be created"};
    }
    // The texture keeps this uploader and the GL name; release() deletes that name.
    return Texture(this, std::uintptr_t(id), image.width, image.height);
}

void GlTextureUploader::release(std::uintptr_t id) {
    const GLuint gl_id = GLuint(id);
    glDeleteTextures(1, &gl_id);
}

}  // namespace plume
