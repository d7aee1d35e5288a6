#include "app/jobs/view_textures.h"

#include <memory>
#include <optional>
#include <utility>

#include "app/canvas/painter_order.h"
#include "app/geometry/item_geometry.h"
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

void request_view_textures_in(BoardApp& app, const ScreenRect& area, const RepaintHandle& repaint) {
    std::vector<std::size_t> order;
    paint_order_indices(app.board.items, order);
    for (std::size_t index : order) {
        const Item& item = app.board.items[index];
        if (!std::holds_alternative<kind::Image>(item.kind)) continue;
        if (!item_screen_rect(item, app.board.view, area.min).intersects(area)) continue;
        request_view_texture(app, repaint, item.file, view_mode_of(item));
    }
}

namespace {

// The decode slot of a reply, given back once its texture has been uploaded. `slot`
// comes after `slots`, so it is released before the slots can go away.
struct HeldSlot {
    std::shared_ptr<DecodeSlots> slots;
    std::optional<DecodeSlots::Held> slot;
};

void take_in_finished_uploads(BoardApp& app, TextureUploader& textures) {
    for (FinishedUpload& done : textures.take_finished_uploads()) {
        auto it = app.view_uploads.find(done.ticket);
        if (it == app.view_uploads.end()) continue;  // not a view texture's
        TextureState& state = app.view_textures[it->second];
        if (done.texture) {
            state = texture_state::Loaded{std::move(*done.texture)};
        } else {
            state = texture_state::Failed{done.texture.error()};
        }
        app.view_uploads.erase(it);
    }
}

}  // namespace

void take_in_view_images(BoardApp& app, TextureUploader& textures, const RepaintHandle& repaint) {
    const MonoTime start = app.clock();
    take_in_finished_uploads(app, textures);
    for (bool first = true;; first = false) {
        if (!first && app.clock() - start >= kViewIntakeBudget) {
            // The rest waits for the next frame.
            if (app.view_image_channel.has_waiting()) repaint.request_repaint();
            break;
        }
        std::optional<ViewImageReply> reply = app.view_image_channel.try_receive();
        if (!reply) break;
        if (!reply->result) {
            app.view_textures[reply->key] = texture_state::Failed{reply->result.error()};
            continue;
        }
        ViewImage& image = *reply->result;
        if (image.picker) app.view_images[reply->file] = std::move(*image.picker);
        TextureUpload picture{std::move(image.view), std::move(image.levels), TextureOptions{.mipmaps = true},
                              std::move(image.texture_memory), nullptr, repaint};
        if (reply->slot) {
            picture.keep_until_done = std::make_shared<HeldSlot>(std::move(reply->slots), std::move(reply->slot));
        }
        app.view_textures.try_emplace(reply->key, texture_state::Pending{});
        app.view_uploads.emplace(textures.start_upload(std::move(picture)), std::move(reply->key));
    }
    // Uploads made at once have ended already.
    if (!textures.uploads_in_background()) take_in_finished_uploads(app, textures);
}

}  // namespace plume
