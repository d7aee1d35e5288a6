#include "app/jobs/view_textures.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "app/canvas/painter_order.h"
#include "app/geometry/item_geometry.h"
#include "app/jobs/app_jobs.h"

namespace plume {

namespace {

// Starts the job that makes the view of `file` in `mode` under `key`.
Status start_view_job(BoardApp& app, const RepaintHandle& repaint, std::string key, const std::string& file,
                      ViewMode mode, std::optional<PixelSize> needed) {
    // A file name that leads out of images/ is never opened.
    Result<std::filesystem::path> path = image_path(app.board_dir, file);
    if (!path) return Error{path.error()};
    // The picker's copies take memory only while the picker is on to read them.
    // A view of a board that was left stops where it is.
    ViewImageRequest request{key,    file,   std::move(*path), mode, app.decode_slots, needed, app.color_picker,
                             [generation = current_job_generation(app)] { return generation.stale(); }};
    return start_app_job<ViewImageReply>(
        app, JobKind::ViewImage, app.view_image_channel, repaint,
        [request = std::move(request)]() mutable { return make_view_image_reply(std::move(request)); },
        [key = std::move(key), file](const JobFailure& failure) { return failed_view_reply(key, file, failure); });
}

bool smaller(PixelSize a, PixelSize b) { return a.width < b.width || a.height < b.height; }

PixelSize larger_sides(PixelSize a, PixelSize b) {
    return {std::max(a.width, b.width), std::max(a.height, b.height)};
}

// What a loaded view must keep: the most any item drawing it needed in this frame so
// far or in the one before.
PixelSize kept_need(const texture_state::Loaded& loaded) { return larger_sides(loaded.needed, loaded.needed_before); }

}  // namespace

TextureState& request_view_texture(BoardApp& app, const RepaintHandle& repaint, const std::string& file,
                                   ViewMode mode, std::optional<PixelSize> needed) {
    // The plain view's key is the file name itself: look it up without building a key,
    // since the painter asks for every image on the canvas every frame.
    TextureState* found = nullptr;
    if (mode == ViewMode::Plain) {
        if (auto it = app.view_textures.find(file); it != app.view_textures.end()) found = &it->second;
    }
    std::string key;
    if (!found) {
        key = view_texture_key(mode, file);
        if (mode != ViewMode::Plain) {
            if (auto it = app.view_textures.find(key); it != app.view_textures.end()) found = &it->second;
        }
    }
    if (found) {
        if (needed) note_view_drawn(app, repaint, file, mode, *found, *needed);
        return *found;
    }
    auto it = app.view_textures.emplace(key, texture_state::Pending{}).first;
    if (Status started = start_view_job(app, repaint, std::move(key), file, mode, needed); !started) {
        it->second = texture_state::Failed{started.error()};
    }
    return it->second;
}

PixelSize view_pixels_of(const Item& item, const ScreenRect& whole) {
    const auto pixels = [](float extent) {
        const float up = std::ceil(std::fabs(extent));
        // Saturating: NaN gives 0, anything beyond the texture limit the limit.
        if (!(up > 0.0f)) return std::uint32_t(0);
        return up >= float(kViewTextureLimit) ? kViewTextureLimit : std::uint32_t(up);
    };
    const std::uint32_t w = pixels(whole.width());
    const std::uint32_t h = pixels(whole.height());
    if (item.rotation & 1) return {h, w};
    return {w, h};
}

PixelSize view_pixels_needed(const Item& item, const View& view, ScreenPoint canvas_top_left) {
    return view_pixels_of(item, item_screen_quad(view, canvas_top_left, item));
}

void note_view_drawn(BoardApp& app, const RepaintHandle& repaint, const std::string& file, ViewMode mode,
                     TextureState& state, PixelSize needed) {
    auto* loaded = std::get_if<texture_state::Loaded>(&state);
    if (!loaded) return;
    const std::uint64_t frame = app.view_budget.frame;
    if (loaded->last_drawn == frame) {
        // Another item of this frame draws the same view: it needs what both need.
        needed = larger_sides(needed, loaded->needed);
    } else {
        loaded->needed_before = loaded->last_drawn + 1 == frame ? loaded->needed : PixelSize{};
        loaded->last_drawn = frame;
    }
    loaded->needed = needed;
    if (loaded->full.width == 0 || loaded->resizing) return;
    const PixelSize have{loaded->texture.width(), loaded->texture.height()};
    if (mode == ViewMode::Plain && app.color_picker && !app.view_images.contains(file)) {
        // Made while the picker was off: the view is made again, at the level drawn,
        // with the copy.
        loaded->resizing = true;
        (void)start_view_job(app, repaint, std::string(file), file, mode, have);
        return;
    }
    // The common case, every frame for every image: the level drawn is enough.
    const bool enough = !smaller(have, needed) || have == loaded->full;
    if (enough && !app.view_budget.over) return;
    const PixelSize wanted = view_level_size(loaded->full, view_level_for(loaded->full, needed));
    const bool larger = smaller(have, wanted);
    // A smaller level only for what every item drawing the view lately needs: an item
    // drawn later in this frame may need more, and one of the frame before still does.
    const PixelSize keep = kept_need(*loaded);
    const PixelSize kept = view_level_size(loaded->full, view_level_for(loaded->full, keep));
    const bool smaller_will_do = app.view_budget.over && smaller(kept, have);
    if (!larger && !smaller_will_do) return;
    loaded->resizing = true;  // also when the job cannot start: the level drawn stays
    (void)start_view_job(app, repaint, view_texture_key(mode, file), file, mode, larger ? needed : keep);
}

void keep_view_textures_in_budget(BoardApp& app) {
    ViewTextureBudget& budget = app.view_budget;
    std::uint64_t in_use = 0;
    std::uint64_t drawn = 0;
    for (const auto& [key, state] : app.view_textures) {
        const auto* loaded = std::get_if<texture_state::Loaded>(&state);
        if (!loaded) continue;
        in_use += loaded->bytes;
        if (loaded->last_drawn == budget.frame) drawn += loaded->bytes;
    }
    if (in_use > budget.bytes) {
        std::vector<std::pair<std::uint64_t, const std::string*>> undrawn;
        for (const auto& [key, state] : app.view_textures) {
            const auto* loaded = std::get_if<texture_state::Loaded>(&state);
            if (loaded && loaded->bytes > 0 && loaded->last_drawn != budget.frame) {
                undrawn.emplace_back(loaded->last_drawn, &key);
            }
        }
        std::sort(undrawn.begin(), undrawn.end());
        std::vector<std::string> let_go;
        for (const auto& [last_drawn, key] : undrawn) {
            if (in_use <= budget.bytes) break;
            in_use -= std::get<texture_state::Loaded>(app.view_textures.at(*key)).bytes;
            let_go.push_back(*key);
        }
        for (const std::string& key : let_go) {
            // A plain view's picker copy goes with it (its key is the file name); the
            // next plain view made brings it back.
            app.view_images.erase(key);
            app.view_textures.erase(key);
        }
    }
    budget.in_use = in_use;
    budget.over = drawn > budget.bytes;
}

void request_view_textures_in(BoardApp& app, const ScreenRect& area, const RepaintHandle& repaint) {
    std::vector<std::size_t> order;
    paint_order_indices(app.board.items, order);
    for (std::size_t index : order) {
        const Item& item = app.board.items[index];
        if (!std::holds_alternative<kind::Image>(item.kind)) continue;
        if (!item_screen_rect(item, app.board.view, area.min).intersects(area)) continue;
        request_view_texture(app, repaint, item.file, view_mode_of(item),
                             view_pixels_needed(item, app.board.view, area.min));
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
        TextureState& state = app.view_textures[it->second.key];
        auto* drawn = std::get_if<texture_state::Loaded>(&state);
        if (!done.texture) {
            // A level drawn meanwhile stays; it is not made again.
            if (!drawn) state = texture_state::Failed{done.texture.error()};
        } else {
            texture_state::Loaded made{std::move(*done.texture)};
            made.full = it->second.full;
            made.bytes = mipmap_chain_bytes(made.texture.width(), made.texture.height());
            const PixelSize size{made.texture.width(), made.texture.height()};
            // A smaller level that came back after the view was drawn larger than it
            // gives is not drawn instead of the larger one that is there.
            const PixelSize have = drawn ? PixelSize{drawn->texture.width(), drawn->texture.height()} : PixelSize{};
            const bool keep_drawn =
                drawn && smaller(size, have) &&
                smaller(size, view_level_size(made.full, view_level_for(made.full, kept_need(*drawn))));
            if (keep_drawn) {
                drawn->resizing = false;
            } else {
                if (drawn) {
                    made.last_drawn = drawn->last_drawn;
                    made.needed = drawn->needed;
                    made.needed_before = drawn->needed_before;
                }
                state = std::move(made);
            }
        }
        app.view_uploads.erase(it);
    }
}

}  // namespace

void take_in_view_images(BoardApp& app, TextureUploader& textures, const RepaintHandle& repaint) {
    const MonoTime start = app.clock();
    ++app.view_budget.frame;
    take_in_finished_uploads(app, textures);
    for (bool first = true;; first = false) {
        if (!first && app.clock() - start >= kViewIntakeBudget) {
            // The rest waits for the next frame.
            if (app.view_image_channel.has_waiting()) repaint.request_repaint();
            break;
        }
        std::optional<ViewImageReply> reply = take_app_reply(app, JobKind::ViewImage, app.view_image_channel);
        if (!reply) break;
        if (!reply->result) {
            // A view drawn at another level meanwhile stays as it is.
            TextureState& state = app.view_textures[reply->key];
            if (std::holds_alternative<texture_state::Loaded>(state)) continue;
            state = texture_state::Failed{reply->result.error()};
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
        const PixelSize full = image.full;
        app.view_uploads.emplace(textures.start_upload(std::move(picture)), ViewUpload{std::move(reply->key), full});
    }
    // Uploads made at once have ended already: their views are drawn in this frame.
    take_in_finished_uploads(app, textures);
}

}  // namespace plume
