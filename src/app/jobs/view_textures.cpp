#include "app/jobs/view_textures.h"

#include <utility>

#include "app/jobs/jobs.h"

namespace plume {

const TextureState& request_view_texture(BoardApp& app, const RepaintHandle& repaint, const std::string& file,
                                         ViewMode mode) {
    // The plain view's key is the file name itself: look it up without building a key,
    // since the painter asks for every image on the canvas every frame.
    if (mode == ViewMode::Plain) {
        if (auto it = app.view_textures.find(file); it != app.view_textures.end()) return it->second;
    }
    std::string key = view_texture_key(mode, file);
    if (mode != ViewMode::Plain) {
        if (auto it = app.view_textures.find(key); it != app.view_textures.end()) return it->second;
    }
    auto it = app.view_textures.emplace(key, texture_state::Pending{}).first;
    // A file name that leads out of images/ is never opened.
    Result<std::filesystem::path> path = image_path(app.board_dir, file);
    if (!path) {
        it->second = texture_state::Failed{path.error()};
        return it->second;
    }
    ViewImageRequest request{app.view_image_channel.sender(), std::move(key), file, std::move(*path),
                             repaint, mode, app.decode_slots};
    if (Status started = start_job([request = std::move(request)]() mutable {
            run_view_image_job(std::move(request));
        });
        !started) {
        it->second = texture_state::Failed{started.error()};
    }
    return it->second;
}

void take_in_view_images(BoardApp& app, TextureUploader& textures) {
    while (std::optional<ViewImageReply> reply = app.view_image_channel.try_receive()) {
        TextureState& state = app.view_textures[reply->key];
        if (!reply->result) {
            state = texture_state::Failed{reply->result.error()};
            continue;
        }
        ViewImage& image = *reply->result;
        if (image.picker) app.view_images[reply->file] = std::move(*image.picker);
        state = uploaded_state(textures, image.view, TextureOptions{.mipmaps = true});
    }
}

}  // namespace plume
