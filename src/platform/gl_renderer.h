#pragma once
// The OpenGL 3.3 side of the window: ImGui's OpenGL3 renderer with this program's
// premultiplied blending, the clear and draw of each frame, and textures. Every call
// needs the window's GL context current on the calling (UI) thread.

#include "platform/application.h"
#include "platform/texture.h"

namespace plume {

class GlTextureUploader final : public TextureUploader {
public:
    Result<Texture> upload(const RgbaImage& image, const TextureOptions& options) override;

private:
    void release(std::uintptr_t id) override;
};

class GlRenderer {
public:
    GlRenderer();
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

    TextureUploader& textures() { return uploader_; }

private:
    bool ok_ = false;
    GlTextureUploader uploader_;
};

}  // namespace plume
