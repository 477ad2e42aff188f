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
    // blocks from 128 KiB on are mapped and unmapped one by one. The pipelines hold at most
    // 64 MiB of file data at a time, so keeping that much freed memory costs no more than
    // one full pipeline, and saves a page fault for every page of every file.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
}
