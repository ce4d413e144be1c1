// How the process's allocator is set up for the worker pool. Each worker
// allocates and frees a file's buffers (its text, tokens and tree) in its own
// arena. With the allocator's default limits, buffers over 128 KiB are mapped
// and unmapped one by one at first, and a thread's arena hands its free top
// back to the kernel as soon as a file is done; the next file then faults the
// same pages in again, and every unmapping stops the other threads for a TLB
// flush. Raising both limits keeps those pages with the arena that reuses
// them, at no cost in peak memory measured over real trees.
//
// A fix run parses every file several times over and holds a few hundred
// megabytes, and every page of it is faulted in once; where a fault costs
// microseconds (as in many virtual machines) that is a large part of the run.
// So a fix run takes the blocks of its syntax trees from regions the kernel is
// asked to back with transparent huge pages, and lets the heap grow in 32 MiB
// steps. The check alone keeps the defaults: there the huge pages cost far
// more memory than they save time.
#pragma once
#include <cstddef>

namespace brevant::support {

// Called once by the program's entry point, before any thread starts.
void tune_allocator_for_workers();

// Called by the program's entry point, before any thread starts, when the run
// is a fix run: from here on tree blocks come from huge-page regions.
void tune_allocator_for_fix_run();

// A block of at least the size asked for; `size` is what it really holds.
struct TreeBlock {
  std::byte* data = nullptr;
  size_t size = 0;
  bool from_heap = true;
};

// Memory for a syntax tree's arena. Blocks are taken and given back whole, by
// any thread; one given back is handed out again for a block of its size.
TreeBlock take_tree_block(size_t at_least);
void give_back_tree_block(TreeBlock block);

}  // namespace brevant::support
