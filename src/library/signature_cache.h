#pragma once
// Bringing one board's signatures.json up to date with its board.json. Runs on
// library-scan threads only; several scans may update the same board at once.

#include <filesystem>

#include "base/result.h"
#include "library/signature.h"

namespace plume {

// The board's cache, complete for every Image item of its saved board.json whose
// file decodes. Never fails: an unreadable or unparsable board.json gives an empty
// cache and leaves signatures.json alone; a missing or broken signatures.json counts
// as empty. Entries of images no longer on the board, and entries without exactly 64
// values, are dropped; only missing entries are computed (a file that fails to
// decode is left out and tried again next time). The file is rewritten only when an
// entry was added or removed; a failed write is ignored.
SignatureCache load_or_update_signatures(const std::filesystem::path& board_folder);

// Replaces <board_folder>/signatures.json with the cache's text through a temporary
// file unique to this writer and a rename, so a reader never sees a half-written
// file and concurrent writers never interleave: the last rename wins whole.
Status write_signatures_file(const std::filesystem::path& board_folder, const SignatureCache& cache);

}  // namespace plume
