#pragma once
// The library scan: every image on the user's other boards, scored against one
// source image for value structure and for colour. Runs on a thread of its own per
// request; it reads board.json, recent.json and the boards root and rewrites the
// signatures.json files it brings up to date.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/channel.h"
#include "base/reply_tag.h"
#include "base/result.h"
#include "library/signature.h"

namespace plume {

// One image found on another board.
struct SimilarMatch {
    std::filesystem::path board_folder;  // as the scan listed it, not made canonical
    std::filesystem::path image;         // the file in that board's images folder
    float value_similarity = 0.0f;
    float palette_similarity = 0.0f;
    bool operator==(const SimilarMatch&) const = default;
};

// A successful scan: the source's signature and every match in scan order, neither
// sorted nor cut (the window ranks them).
struct LibraryScan {
    Signature source;
    std::vector<SimilarMatch> matches;
};
// The failure text is the image library's when the source cannot be decoded.
using LibraryScanResult = Result<LibraryScan>;
using LibraryScanReply = std::pair<ReplyTag, LibraryScanResult>;

// True when <folder>/board.json exists as a regular file, links followed.
bool is_board_folder(const std::filesystem::path& folder);

// The boards a scan from `board_folder` visits, in order and without repeats (by
// canonical path, else by the path as it stands), the board itself excluded: the
// recent boards newest first, then the board folders inside the boards root in the
// order the system lists them.
std::vector<std::filesystem::path> other_boards(const std::filesystem::path& board_folder);

// Scores the images of every other board against `source_file` of `board_folder`.
// The source, images the open board's saved board.json holds, and images met on an
// earlier board of the list are not offered. A source the saved board.json does not
// list yet is summarised directly.
LibraryScanResult find_similar_images(const std::filesystem::path& board_folder,
                                      const std::string& source_file);


}  // namespace plume
