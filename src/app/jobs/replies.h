#pragma once
// Frame steps that take in the replies of the library-scan, thumbnail, export and
// palette jobs, without ever waiting. Palette and library replies that belong to an
// earlier board (or, for the library, to another Find more request) are dropped.

#include "app/core/board_app.h"
#include "platform/texture.h"

namespace plume {

// Every waiting scan reply; used only while the Find more window is open and shows
// the reply's source item on the same board.
void take_in_library_replies(BoardApp& app);

// Every waiting thumbnail: uploaded without mipmaps, or Failed.
void take_in_thumbnails(BoardApp& app, TextureUploader& textures);

// At most one export reply per frame: clears `exporting` and reports the outcome.
void take_in_export_reply(BoardApp& app);

// Every waiting palette reply, in arrival order: each becomes a Palette item under its
// source image. The first one placed in a frame takes the undo snapshot and starts a
// new selection; the others of that frame join it.
void take_in_palette_replies(BoardApp& app);

}  // namespace plume
