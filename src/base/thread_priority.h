#pragma once
// Background threads give way to the window. Decoding a board's pictures keeps
// every core busy for seconds; at the same priority the thread that draws the
// window (and the renderer's own threads) wait their turn behind the decoders, and
// frames stutter. The decoders lose almost nothing by yielding, since the window
// needs little of the machine.

namespace plume {

// Lowers the calling thread (only it) to the priority of background work. Where the
// system cannot, the thread keeps its priority.
void run_this_thread_in_background();

// The cores the calling thread may run on: those of its affinity mask, which taskset,
// a container's cpuset or a job scheduler may make fewer than the machine has (the
// standard library's count is the machine's). At least 1.
unsigned usable_cores();

// How many threads that each keep a core busy for long (the decoders) are worth
// starting: every usable core but one, which is left for the window, so that a frame
// starting many decodes is not put off its core by the threads it wakes. At least 1.
unsigned background_cores();

}  // namespace plume
