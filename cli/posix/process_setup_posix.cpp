// Process-wide settings of pak on POSIX hosts: the C library's allocator.
#include "cli/process_setup.h"

#include <cstdlib>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void KeepFreedMemoryForReuse()
{
#if defined(__GLIBC__)
    // By default freed memory at the top of a heap goes back to the system at 128 KiB and
    // blocks from 128 KiB on are mapped and unmapped one by one. Keeping 16 MiB of freed
    // memory saves a page fault for every page of most files (the pipelines hold at most
    // 64 MiB of file data at a time, and the heap's top moves little while they run); more
    // (64 MiB) only showed in the peak, up to 165 MiB against 150 on four copies of a
    // game's tree, all compressed, in the same time.
    mallopt(M_TRIM_THRESHOLD, 16 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // One heap for every thread: the workers allocate each file's buffers and the writer
    // frees them, so with a heap per worker (glibc's default, up to 8 per core) each heap
    // keeps its own high-water mark and what the pipeline holds at once is counted many
    // times over (four copies of a game's tree, all compressed: 340 MiB against 170).
    // Small blocks still come from each thread's own cache without a lock.
    mallopt(M_ARENA_MAX, 1);
#endif
}
