#pragma once
// How the process uses memory. Image views and textures are blocks of tens of
// megabytes, and on this kind of machine touching fresh memory costs more than
// decoding into it, so the allocator is set up to keep and reuse such blocks and
// to back them with huge pages where the kernel allows.

#include <optional>
#include <string>

namespace plume {

// Called first thing in main, before any thread exists. Where the kernel gives
// transparent huge pages, and the program was started as itself (not through the
// dynamic loader or a tool that loads it) with no tracer attached, starts the program
// again once with glibc's allocator asking for them (the started process puts the environment back as the user gave it; when
// that cannot be done the program goes on as it is); then sets the allocator up for
// the large blocks of image views and textures (one arena, large blocks kept in the
// heap when freed, the heap grown in large steps).
void prepare_process_memory(int argc, char** argv);

// In the started-again process: the user's GLIBC_TUNABLES as the restart mark `mark`
// recorded it ("-" for none, "=" and the value), when the mark is the restart's own
// for the process `pid` and `tunables` (GLIBC_TUNABLES now) is what the restart set.
// Nothing otherwise: a mark the user set changes nothing.
std::optional<std::string> restart_original_tunables(const char* mark, const char* tunables, long pid);

// Hands the memory the allocator keeps freed back to the system: the allocator is set
// up to keep it for the next views, but after a board switch what the board left
// behind is not needed again soon.
void give_back_freed_memory();

// The GLIBC_TUNABLES value of the restart from the user's value (null when unset): it
// with huge pages added; nothing when it already says how glibc should use them.
std::optional<std::string> tunables_with_huge_pages(const char* tunables);

}  // namespace plume
