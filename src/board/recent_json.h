#pragma once
// recent.json: the recent board folders, newest first, in the pretty layout.

#include <string>
#include <string_view>

#include "base/result.h"
#include "board/records.h"

namespace plume {

// The file text, or "path contains invalid UTF-8 characters" when a folder path is
// not valid UTF-8; then no text is produced.
Result<std::string> serialize_recent(const Recent& recent);
// A missing "boards" makes the file unreadable; unknown keys are skipped.
Result<Recent> deserialize_recent(std::string_view bytes);

}  // namespace plume
