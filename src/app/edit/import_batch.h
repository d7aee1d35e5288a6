#pragma once
// What one import (a drop, a paste, a copy from Find more) stored and refused. The
// files are read and stored off the UI thread; the frame that takes the batch in
// places its items.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "image/codec.h"

namespace plume {

// A file that was to be imported but could not be read: its path and the reason.
struct UnreadFile {
    std::filesystem::path path;
    std::string error;
};

// What kept the files of one import off the board, each reason counted apart.
struct ImportRefusals {
    std::size_t not_images = 0;
    std::size_t too_large = 0;
    ImageSize first_too_large{};
    std::size_t not_stored = 0;
    std::string first_store_error;
};

// A file in the image store, with its picture's size from the header.
struct StoredImport {
    std::string file;
    ImageSize pixels;
};

struct ImportBatch {
    std::optional<std::string> store_unusable;  // the image store cannot take files: nothing was stored
    std::vector<StoredImport> stored;           // in the order of the import's files
    ImportRefusals refused;
    std::vector<UnreadFile> unread;             // files that could not be read, shown in the status
};

// An import job's reply: the batch, and the board point the import was asked for at.
struct ImportReply {
    Vec2 at;
    ImportBatch batch;
    // A paste that found nothing to import: why, for the status line (empty when the
    // user cancelled it).
    std::optional<std::string> nothing_pasted = std::nullopt;
};

}  // namespace plume
