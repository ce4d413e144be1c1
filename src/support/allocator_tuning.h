// How the process's allocator is set up for the worker pool. Each worker
// allocates and frees a file's buffers (its text, tokens and tree) in its own
// arena. With the allocator's default limits, buffers over 128 KiB are mapped
// and unmapped one by one at first, and a thread's arena hands its free top
// back to the kernel as soon as a file is done; the next file then faults the
// same pages in again, and every unmapping stops the other threads for a TLB
// flush. Raising both limits keeps those pages with the arena that reuses
// them, at no cost in peak memory measured over real trees.
//
// A fix run holds a few hundred megabytes of small allocations, and every
// page of them is faulted in once; where a fault costs microseconds (as in
// many virtual machines) that is a large part of the run. Transparent huge
// pages for the allocator's heaps, grown in 32 MiB steps so that whole huge
// pages fit, take most of those faults away at a few percent more peak
// memory. glibc reads those settings (its tunables) only when a program
// starts, so a fix run starts the program once more with them set. The check
// alone keeps the defaults: there the huge pages cost far more memory than
// they save time.
#pragma once

namespace brevant::support {

// Called first by the program's entry point: in the program started again,
// puts back the environment the caller gave, so that the processes the run
// starts see that and nothing of the restart.
void finish_restart();

// Starts the program again from its own file with the same arguments and the
// huge-page tunables added to the environment; returns, and the run goes on
// in this process, when this process is the restarted one, the caller set
// the huge-page tunable itself, or the program cannot be started again.
void restart_with_huge_pages(char** argv);

// Called once by the program's entry point, before any thread starts.
void tune_allocator_for_workers();

}  // namespace brevant::support
