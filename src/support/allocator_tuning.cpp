#include "support/allocator_tuning.h"

#include <cstdlib>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace brevant::support {

void tune_allocator_for_workers() {
#if defined(__GLIBC__)
  // Buffers up to 4 MiB come from the arenas; an arena keeps up to 8 MiB of
  // free space at its top before trimming it.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
#endif
}

}  // namespace brevant::support
