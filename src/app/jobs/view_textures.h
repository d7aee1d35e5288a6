#pragma once
// The view-texture cache of the open board: requests from the painter, replies taken
// in at the start of each frame.

#include <optional>
#include <string>

#include "app/core/board_app.h"
#include "platform/application.h"

namespace plume {

// The state of the view; the first request for a key marks it Pending and starts its
// job. A Pending view is not requested twice and a Failed one is not retried. A file
// that is not a plain file name of images/ is Failed at once ("not an image file
// name: {}") and never opened. The reference stays valid until the cache is emptied.
// With `needed` (view_pixels_needed of the item drawn), the view is made at the level
// that size needs, and a loaded one is marked drawn in this frame (note_view_drawn).
TextureState& request_view_texture(BoardApp& app, const RepaintHandle& repaint, const std::string& file,
                                   ViewMode mode, std::optional<PixelSize> needed = std::nullopt);

// The screen pixels the whole, uncropped picture of an image item covers at the
// board's view, in the picture's own orientation (quarter turns undone), rounded up.
PixelSize view_pixels_needed(const Item& item, const View& view, ScreenPoint canvas_top_left);
// The same from the screen rectangle the whole picture covers (item_screen_quad).
PixelSize view_pixels_of(const Item& item, const ScreenRect& whole);

// The painter draws `state`, the view of `file` in `mode`, over `needed` screen pixels:
// a loaded view is marked drawn in this frame, and needs what the largest of the items
// drawing it in this frame needs. One smaller than that starts the job of the larger
// level, and is drawn until that one has been uploaded; while the drawn views alone
// take more than the budget, one larger than every item drawing it needed in this
// frame so far and in the one before starts the job of the smaller level likewise, so
// a level never drops while an item that needs it is on the screen. A plain view made
// while the colour picker was off is made again at its level, with its picker copy,
// once the picker is on. One such job at a time per view.
void note_view_drawn(BoardApp& app, const RepaintHandle& repaint, const std::string& file, ViewMode mode,
                     TextureState& state, PixelSize needed);

// Frame step, right after painting: when the loaded views take more than the budget,
// those not drawn in this frame are let go, the longest undrawn first, until the rest
// fits; a view let go is asked for again when it is next drawn, and a plain view's
// picker copy goes with it. Records what remains.
void keep_view_textures_in_budget(BoardApp& app);

// Requests the view of every image item that lies in `area` (a canvas there, at the
// board's view), in paint order: what the painter of that canvas would request first.
void request_view_textures_in(BoardApp& app, const ScreenRect& area, const RepaintHandle& repaint);

// The time one frame spends at most on taking in view replies; what is left waits for
// the next frame, so that a board of many images never freezes the window.
inline constexpr Duration kViewIntakeBudget = std::chrono::milliseconds(4);

// Frame step: the uploads that have ended make their keys Loaded or Failed; then the
// waiting view replies are taken in, in order, for as long as the frame's budget lasts
// by the app's clock (always at least one): a failed one makes its key Failed, a made
// one starts the upload of its texture with its mipmap levels (the key stays as it
// was, Pending or the level drawn meanwhile, until the upload ends) and a plain view's
// picker copy replaces the file's earlier copy. Last, the uploads made at once (the
// uploader's choice) make their keys Loaded, so that they are drawn in this frame.
// When replies are left over the step asks for another frame; an upload that ends in
// the background asks for its own.
void take_in_view_images(BoardApp& app, TextureUploader& textures, const RepaintHandle& repaint);

}  // namespace plume
