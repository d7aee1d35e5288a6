#pragma once
// The view-texture cache of the open board: requests from the painter, replies taken
// in at the start of each frame.

#include <string>

#include "app/core/board_app.h"
#include "platform/application.h"

namespace plume {

// The state of the view; the first request for a key marks it Pending and starts its
// job. A Pending view is not requested twice and a Failed one is not retried. A file
// that is not a plain file name of images/ is Failed at once ("not an image file
// name: {}") and never opened. The reference stays valid until the cache is emptied.
const TextureState& request_view_texture(BoardApp& app, const RepaintHandle& repaint, const std::string& file,
                                         ViewMode mode);

// Requests the view of every image item that lies in `area` (a canvas there, at the
// board's view), in paint order: what the painter of that canvas would request first.
void request_view_textures_in(BoardApp& app, const ScreenRect& area, const RepaintHandle& repaint);

// The time one frame spends at most on taking in view replies; what is left waits for
// the next frame, so that a board of many images never freezes the window.
inline constexpr Duration kViewIntakeBudget = std::chrono::milliseconds(4);

// Frame step: the uploads that have ended make their keys Loaded or Failed; then the
// waiting view replies are taken in, in order, for as long as the frame's budget lasts
// by the app's clock (always at least one): a failed one makes its key Failed, a made
// one starts the upload of its texture with its mipmap levels (the key stays Pending
// until the upload ends) and a plain view's picker copy replaces the file's earlier
// copy. When replies are left over, or uploads run in the background, the step asks
// for another frame.
void take_in_view_images(BoardApp& app, TextureUploader& textures, const RepaintHandle& repaint);

}  // namespace plume
