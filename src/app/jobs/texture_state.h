#pragma once
// The state of one cached picture (an image view of the canvas, a Find-more
// thumbnail): its job runs, it is on the GPU, or making it failed for good.

#include <string>
#include <variant>

#include "platform/texture.h"

namespace plume {

namespace texture_state {
struct Pending {};  // a job was started; its reply has not been taken in
struct Loaded {
    Texture texture;
};
struct Failed {
    std::string error;  // shown on the item; never retried while the board stays open
};
}  // namespace texture_state

using TextureState = std::variant<texture_state::Pending, texture_state::Loaded, texture_state::Failed>;

// The state of a picture after uploading it: Loaded, or Failed with the uploader's text.
inline TextureState uploaded_state(TextureUploader& textures, const RgbaImage& image, const TextureOptions& options) {
    Result<Texture> texture = textures.upload(image, options);
    if (!texture) return texture_state::Failed{texture.error()};
    return texture_state::Loaded{std::move(*texture)};
}

inline bool is_pending(const TextureState& s) { return std::holds_alternative<texture_state::Pending>(s); }
inline const Texture* loaded_texture(const TextureState& s) {
    const auto* loaded = std::get_if<texture_state::Loaded>(&s);
    return loaded ? &loaded->texture : nullptr;
}
inline const std::string* failure_text(const TextureState& s) {
    const auto* failed = std::get_if<texture_state::Failed>(&s);
    return failed ? &failed->error : nullptr;
}

}  // namespace plume
