#pragma once
// Starting a background job: one operating-system thread per request, detached, at
// background priority (below the window's thread). The requester keeps no handle and
// never waits; the job owns copies of what it needs and sends exactly one reply on its
// channel.

#include <functional>

#include "base/result.h"

namespace plume {

// The error is the system's text when no thread could be started; the requester then
// reports the failure itself, so nothing waits forever for a reply that never comes.
Status start_job(std::function<void()> body);

}  // namespace plume
