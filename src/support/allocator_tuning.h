// How the process's allocator is set up for the worker pool. Each worker
// allocates and frees a file's buffers (its text, tokens and tree) in its own
// arena. With the allocator's default limits, buffers over 128 KiB are mapped
// and unmapped one by one at first, and a thread's arena hands its free top
// back to the kernel as soon as a file is done; the next file then faults the
// same pages in again, and every unmapping stops the other threads for a TLB
// flush. Raising both limits keeps those pages with the arena that reuses
// them, at no cost in peak memory measured over real trees.
#pragma once

namespace brevant::support {

// Called once by the program's entry point, before any thread starts.
void tune_allocator_for_workers();

}  // namespace brevant::support
