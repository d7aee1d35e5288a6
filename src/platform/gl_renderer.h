#pragma once
// The OpenGL 3.3 side of the window: ImGui's OpenGL3 renderer with this program's
// premultiplied blending, the clear and draw of each frame, and textures. Every call
// needs the window's GL context current on the calling (UI) thread.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "platform/application.h"
#include "platform/texture.h"

namespace plume {

// Draws that must not sample past a rectangle of their texture, such as a cropped
// image: what is drawn between the two markers is sampled with its texture
// coordinates kept half a texel (of the level the sampler reads) inside the
// bounding box of those coordinates, so the texels beyond a crop never bleed into
// its edge. One image per pair. Only GlRenderer acts on the markers; where no
// renderer draws the list (the headless tests) they are inert commands.
void begin_clamped_image(ImDrawList& draw);
void end_clamped_image(ImDrawList& draw);

struct ClampedImageProgram;

// A second GL context that shares its objects with the window's, for another thread.
struct SharedGlContext {
    std::function<bool()> make_current;  // makes it current on the calling thread; false when it cannot be
    std::function<void()> release;       // leaves the calling thread without a context
};

// Textures of the window's context. With a shared context, started uploads are made
// one after the other on a thread of their own, so the frames go on meanwhile; without
// one, or when it cannot be made current, they are made at once on the UI thread, as
// small pictures always are (kUploadAtOnceBytes).
// A picture with its levels of at most this many bytes is made into a texture at once,
// in the frame that starts its upload (a fraction of a millisecond): made in the
// background, it would show a frame later.
inline constexpr std::size_t kUploadAtOnceBytes = std::size_t(1) << 20;

class GlTextureUploader final : public TextureUploader {
public:
    explicit GlTextureUploader(std::optional<SharedGlContext> background = std::nullopt);
    ~GlTextureUploader() override;
    GlTextureUploader(const GlTextureUploader&) = delete;
    GlTextureUploader& operator=(const GlTextureUploader&) = delete;

    Result<Texture> upload(const RgbaImage& image, const TextureOptions& options) override;
    Result<Texture> upload_levels(const TextureUpload& picture) override;
    std::uint64_t start_upload(TextureUpload picture) override;
    std::vector<FinishedUpload> take_finished_uploads() override;

    // The UI thread is handing a frame to the renderer: the upload thread's copies,
    // which the renderer serialises with it, wait until it is done.
    void frame_drawing(bool drawing) { frame_drawing_.store(drawing, std::memory_order_release); }

private:
    // Between copies: waits while a frame is being handed over.
    void give_way_to_the_frame() const;
    void release(std::uintptr_t id) override;
    Result<Texture> make_texture(const RgbaImage& image, std::span<const RgbaImage> levels,
                                 const TextureOptions& options);
    void run_uploads(SharedGlContext context, std::promise<bool> started);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<std::uint64_t, TextureUpload>> queue_;  // waiting for the upload thread
    std::vector<FinishedUpload> done_;                            // made, not yet taken
    bool stopping_ = false;
    std::atomic<bool> frame_drawing_{false};
    std::thread thread_;
};

class GlRenderer {
public:
    // `uploads`, when given, is the context of the texture upload thread.
    explicit GlRenderer(std::optional<SharedGlContext> uploads = std::nullopt);
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // False when the renderer could not start; nothing else may be called then.
    bool ok() const { return ok_; }

    // Before ImGui::NewFrame.
    void new_frame();
    // After ImGui::NewFrame: the frame's draw data opens by switching to premultiplied
    // blending (ImGui's renderer blends straight alpha).
    void use_premultiplied_blending();
    // After ImGui::Render: clears the framebuffer of the given size and draws the frame.
    void render(int framebuffer_width, int framebuffer_height, const ClearColor& clear);

    // Between frames, after the font atlas was rebuilt: uploads its texture again.
    void reload_font_texture();

    TextureUploader& textures() { return uploader_; }

private:
    bool ok_ = false;
    std::unique_ptr<ClampedImageProgram> clamped_images_;  // made at its first use
    GlTextureUploader uploader_;  // after ok_: its thread starts once ImGui's renderer has
};

}  // namespace plume
