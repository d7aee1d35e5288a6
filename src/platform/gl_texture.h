#pragma once
// Textures in the current OpenGL context.

#include "platform/texture.h"

namespace plume {

class GlTextureUploader final : public TextureUploader {
public:
    Result<Texture> upload(const RgbaImage& image, const TextureOptions& options) override;

private:
    void release(std::uintptr_t id) override;
};

}  // namespace plume
