#pragma once
// Starting a background job: one operating-system thread per request, detached, at
// background priority (below the window's thread). The requester keeps no handle and
// never waits, not even for the thread to be made (a starter thread makes it); the job
// owns copies of what it needs and sends exactly one reply on its channel. A job whose
// thread cannot be made runs on the starter's thread instead.
//
// Decoding jobs (view images and thumbnails) are the exception: they run on a fixed
// set of threads, as many as the machine has cores, in the order they were requested.

#include <cstddef>
#include <functional>

#include "base/result.h"

namespace plume {

// The error is the system's text when not even the starter's thread could be made;
// the requester then reports the failure itself, so nothing waits forever for a reply
// that never comes.
Status start_job(std::function<void()> body);

// Queues a decoding job for the decode threads, which are made with the first one.
// When not one of them can be made, the job gets a thread of its own (start_job).
Status start_decode_job(std::function<void()> body);

// True while decoding jobs wait for a decode thread (a board's pictures are loading).
bool decode_jobs_waiting();

// The jobs of either kind started and not yet ended: once it is 0, every reply of the
// jobs started so far has been sent.
std::size_t jobs_unfinished();

}  // namespace plume
