/*
 * Drains the reply channels of four job kinds into the application state once per frame, each
 * through take_app_reply, so every step returns as soon as no reply waits. Failures become the
 * entry's Failed state or a status line. Successes fill the Find more results, upload thumbnail
 * textures, end the export, or add Palette items to the board with one undo snapshot per frame.
 */
#include "app/jobs/replies.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "app/core/items.h"
#include "app/edit/editing.h"
#include "app/edit/undo.h"
#include "app/organize/find_more_rules.h"
#include "app/jobs/app_jobs.h"
#include "app/jobs/view_images.h"

namespace plume {

void take_in_library_replies(BoardApp& app) {
    while (std::optional<LibraryScanReply> reply = take_app_reply(app, JobKind::LibraryScan, app.library_channel)) {
        const ReplyTag& tag = reply->first;
        // A reply whose source item is not the one Find more now shows, or that arrives with the
        // window closed, is dropped without a trace.
        if (!app.find_more || tag.item != app.find_more->source_item) continue;
        LibraryScanResult& result = reply->second;
        if (!result) {
            app.find_more->results = find_more_state::Failed{result.error()};
            continue;
        }
        app.find_more->suggested_color = dominant_color_name(result->source.palette);
        app.find_more->results = find_more_state::Results{std::move(result->matches)};
    }
}

void take_in_thumbnails(BoardApp& app, TextureUploader& textures) {
    while (std::optional<ThumbnailReply> reply = take_app_reply(app, JobKind::Thumbnail, app.thumbnail_channel)) {
        // operator[] adds a Pending entry for a key not yet in the map; either way it is
        // overwritten below.
        TextureState& state = app.thumbnails[reply->first];
        if (!reply->second) {
            state = texture_state::Failed{reply->second.error()};
            continue;
        }
        RgbaImage& image = *reply->second;
        premultiply_alpha(image);
        state = uploaded_state(textures, image, TextureOptions{.mipmaps = false});
    }
}

void take_in_export_reply(BoardApp& app) {
    // Only one reply per call: a second waiting export reply stays queued for the next frame.
    std::optional<ExportResult> reply = take_app_reply(app, JobKind::Export, app.export_window.export_channel);
    if (!reply) return;
    app.export_window.exporting = false;
    set_status(app, export_status_text(*reply));
}

void take_in_palette_replies(BoardApp& app) {
    bool placed = false;
    while (std::optional<PaletteReply> reply = take_app_reply(app, JobKind::Palette, app.palette_channel)) {
        const ReplyTag& tag = reply->first;
        PaletteResult& result = reply->second;
        if (!result) {
            set_status(app, "Color extraction failed: " + result.error());
            continue;
        }
        // An empty palette, or a source item since removed, is skipped before the snapshot, so a
        // frame that places nothing takes no undo step.
        if (result->empty()) continue;
        const Item* source = find_item(app.board, tag.item);
        if (!source) continue;
        const Vec2 pos = source->pos;
        const Vec2 size = source->size;
        if (!placed) {
            push_undo_snapshot(app);
            app.selection.clear();
            placed = true;
        }
        // Double precision, saturated to the float range: a source near the largest
        // float (as a damaged board.json is read) must not give an infinite palette.
        const double n = double(result->size());
        // Example: a 300-wide source with 6 colours gives swatches of 50, and a palette 300 by 50
        // placed 7.5 below the source's bottom edge.
        const double swatch = double(size.x) / n;
        Item palette;
        palette.id = app.board.next_id++;
        palette.pos = {saturate_to_finite(pos.x), saturate_to_finite(double(pos.y) + double(size.y) + 0.15 * swatch)};
        palette.size = {saturate_to_finite(size.x), saturate_to_finite(swatch)};
        palette.kind = kind::Palette{std::move(*result)};
        app.selection.insert(palette.id);
        app.board.items.push_back(std::move(palette));
        mark_changed(app);
    }
}

}  // namespace plume
