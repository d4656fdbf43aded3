#include "MemoryTuning.h"

#include <malloc.h>

namespace ondrel {

void tuneAllocatorForLargeBuffers()
{
    // Blocks up to 32 MiB come from the heap (the largest threshold glibc accepts), and the
    // heap top is trimmed only past 512 MiB of free space.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
}

} // namespace ondrel
