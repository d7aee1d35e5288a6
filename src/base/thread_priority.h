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

}  // namespace plume
