#pragma once
// The state of one cached picture (an image view of the canvas, a Find-more
// thumbnail): its job runs, it is on the GPU, or making it failed for good.

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>

#include "app/jobs/view_images.h"
#include "platform/texture.h"

namespace plume {

namespace texture_state {
struct Pending {};  // a job was started; its reply has not been taken in
struct Loaded {
    Texture texture;
    // For a canvas view: the size of its level 0, which the texture is a level of, and
    // the bytes it takes with its mipmap levels; zero when not known (the texture is
    // then kept as it is, whatever the zoom, and not counted in the budget).
    PixelSize full{};
    std::uint64_t bytes = 0;
    std::uint64_t last_drawn = 0;  // the budget's frame number when it was last drawn
    // The screen pixels it covered then: of all the items drawing it in that frame, the
    // most on each side. `needed_before` is the same for the frame before that one
    // (zero when it was not drawn then), so that a level never drops while an item
    // that needs it is on the screen, whichever item of the frame is drawn first.
    PixelSize needed{};
    PixelSize needed_before{};
    bool resizing = false;         // a job for another level runs (or could not be made)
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

// The canvas's pictures by key. The states live in the map's nodes, which stay
// where they are while entries are added or changed, so a reference to one can be
// kept from frame to frame as long as `epoch()` is unchanged: it takes a value no
// map has had before whenever an entry may have been destroyed (erase, clear,
// assignment) and when the map is made or moved. Textures are not copied, so
// neither is the map.
class TextureStateMap {
public:
    using Map = std::unordered_map<std::string, TextureState>;

    TextureStateMap() = default;
    TextureStateMap(TextureStateMap&& other) noexcept : map_(std::move(other.map_)) { other.renew(); }
    TextureStateMap& operator=(TextureStateMap&& other) noexcept {
        map_ = std::move(other.map_);
        renew();
        other.renew();
        return *this;
    }

    std::uint64_t epoch() const { return epoch_; }

    bool empty() const { return map_.empty(); }
    std::size_t size() const { return map_.size(); }
    bool contains(const std::string& key) const { return map_.contains(key); }
    Map::iterator find(const std::string& key) { return map_.find(key); }
    Map::const_iterator find(const std::string& key) const { return map_.find(key); }
    TextureState& at(const std::string& key) { return map_.at(key); }
    const TextureState& at(const std::string& key) const { return map_.at(key); }
    TextureState& operator[](const std::string& key) { return map_[key]; }
    Map::iterator begin() { return map_.begin(); }
    Map::iterator end() { return map_.end(); }
    Map::const_iterator begin() const { return map_.begin(); }
    Map::const_iterator end() const { return map_.end(); }

    template <typename... Args>
    std::pair<Map::iterator, bool> emplace(Args&&... args) {
        return map_.emplace(std::forward<Args>(args)...);
    }
    template <typename... Args>
    std::pair<Map::iterator, bool> try_emplace(const std::string& key, Args&&... args) {
        return map_.try_emplace(key, std::forward<Args>(args)...);
    }
    template <typename V>
    std::pair<Map::iterator, bool> insert_or_assign(const std::string& key, V&& value) {
        return map_.insert_or_assign(key, std::forward<V>(value));
    }
    std::size_t erase(const std::string& key) {
        renew();
        return map_.erase(key);
    }
    void clear() {
        renew();
        map_.clear();
    }

private:
    static std::uint64_t fresh_epoch() {
        static std::atomic<std::uint64_t> next{1};
        return next.fetch_add(1, std::memory_order_relaxed);
    }
    void renew() { epoch_ = fresh_epoch(); }

    Map map_;
    std::uint64_t epoch_ = fresh_epoch();
};

}  // namespace plume
