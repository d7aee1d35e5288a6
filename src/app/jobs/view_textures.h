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

// Frame step: every waiting view reply becomes the key's Loaded or Failed state; a
// plain view's picker copy replaces the file's earlier copy.
void take_in_view_images(BoardApp& app, TextureUploader& textures);

}  // namespace plume
