#pragma once
// Opening a web address in the user's browser through the desktop's opener,
// xdg-open. The opener is started without a shell, with the address as its only
// argument and its output discarded; the caller never waits for it.

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace plume {

// Starts `argv` (argv[0] looked up on PATH) with standard input, output and error on
// /dev/null and returns at once; a thread of its own reaps the process when it ends,
// so none is left behind as a zombie. The error is the system's text when the program
// cannot be started (not found, not executable, no process left).
Status spawn_detached(const std::vector<std::string>& argv);

// spawn_detached of {"xdg-open", url}.
Status open_url_in_browser(const std::string& url);

// What the program opens addresses with; tests hand it a recorder.
using UrlOpener = std::function<Status(const std::string& url)>;

}  // namespace plume
