#pragma once
// Textures made from RGBA images. They are created and deleted on the UI thread only:
// a Texture deletes its GPU object when it is destroyed, through the uploader that
// made it, which must outlive it.

#include <cstdint>
#include <utility>

#include <imgui.h>

#include "base/result.h"
#include "image/image.h"

namespace plume {

struct TextureOptions {
    bool mipmaps = true;  // linear filtering between mipmap levels when reduced
};

class TextureUploader;

class Texture {
public:
    Texture() = default;
    Texture(TextureUploader* owner, std::uintptr_t id, std::uint32_t width, std::uint32_t height)
        : owner_(owner), id_(id), width_(width), height_(height) {}
    Texture(Texture&& other) noexcept { *this = std::move(other); }
    Texture& operator=(Texture&& other) noexcept;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    ~Texture() { reset(); }

    // What ImGui's draw lists name the texture by.
    ImTextureID imgui_id() const { return reinterpret_cast<ImTextureID>(id_); }
    std::uintptr_t id() const { return id_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    explicit operator bool() const { return owner_ != nullptr; }

private:
    void reset();
    TextureUploader* owner_ = nullptr;
    std::uintptr_t id_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

// Makes textures; the real one talks to the GPU, tests use their own.
class TextureUploader {
public:
    virtual ~TextureUploader() = default;
    // The image's pixels are premultiplied RGBA. Linear filtering both ways, edges clamped.
    virtual Result<Texture> upload(const RgbaImage& image, const TextureOptions& options) = 0;

protected:
    friend class Texture;
    virtual void release(std::uintptr_t id) = 0;
};

inline Texture& Texture::operator=(Texture&& other) noexcept {
    if (this != &other) {
        reset();
        owner_ = std::exchange(other.owner_, nullptr);
        id_ = std::exchange(other.id_, 0);
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
    }
    return *this;
}

inline void Texture::reset() {
    if (owner_) owner_->release(id_);
    owner_ = nullptr;
    id_ = 0;
}

}  // namespace plume
