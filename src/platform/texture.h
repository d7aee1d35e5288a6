#pragma once
// Textures made from RGBA images. They are created and deleted on the UI thread only:
// a Texture deletes its GPU object when it is destroyed, through the uploader that
// made it, which must outlive it.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <imgui.h>

#include "base/repaint.h"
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

// One picture handed over for uploading, with what it brings along.
struct TextureUpload {
    RgbaImage image;                // premultiplied RGBA
    std::vector<RgbaImage> levels;  // mipmap levels 1, 2, ... down to 1 x 1 made beforehand, or none
    TextureOptions options;
    // Memory already touched, at least as large as the texture with its levels: freed
    // right before the texture is made, so that the renderer's allocation can reuse it
    // instead of touching new memory on the uploading thread.
    std::unique_ptr<std::uint8_t[]> touched_memory;
    std::shared_ptr<void> keep_until_done;  // let go once the upload has ended
    std::optional<RepaintHandle> repaint;   // asked for a frame when a background upload ends
};

// The outcome of one started upload.
struct FinishedUpload {
    std::uint64_t ticket = 0;
    Result<Texture> texture;
};

// Makes textures; the real one talks to the GPU, tests use their own.
class TextureUploader {
public:
    virtual ~TextureUploader() = default;
    // The image's pixels are premultiplied RGBA. Linear filtering both ways, edges clamped.
    virtual Result<Texture> upload(const RgbaImage& image, const TextureOptions& options) = 0;
    // As upload, with the mipmap levels the picture brings when it has them; by default
    // the levels are left to the renderer.
    virtual Result<Texture> upload_levels(const TextureUpload& picture) { return upload(picture.image, picture.options); }

    // Starts an upload and gives its ticket; the texture comes back, under the ticket,
    // from a later take_finished_uploads. By default the upload is made at once on the
    // calling thread, so the next take_finished_uploads already has it.
    virtual std::uint64_t start_upload(TextureUpload picture) {
        const std::uint64_t ticket = ++last_ticket_;
        picture.touched_memory.reset();
        Result<Texture> texture = upload_levels(picture);
        finished_.push_back(FinishedUpload{ticket, std::move(texture)});
        return ticket;
    }
    virtual std::vector<FinishedUpload> take_finished_uploads() { return std::exchange(finished_, {}); }

protected:
    friend class Texture;
    virtual void release(std::uintptr_t id) = 0;
    std::uint64_t last_ticket_ = 0;

private:
    std::vector<FinishedUpload> finished_;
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
