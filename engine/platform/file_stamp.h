// A file's stat record, as an index of a work tree keeps it: what tells, without reading
// it, that a file is the one seen before. One implementation per platform.
#pragma once
#include <cstdint>
#include <cstdio>

struct FileStamp {
    int64_t size;
    int64_t modified_ns;  // modification time, nanoseconds since 1970
    int64_t changed_ns;   // change time (of the inode: content, rights, name, links)
    uint64_t inode;
    uint64_t device;
};

// The stamp of the regular file a path reaches (links followed); 0 when it has none (no
// such file, not a regular file, or a host that keeps no change time).
int StampOfPath(const char* host_path, FileStamp* stamp);
// The stamp of an open file; 0 as StampOfPath.
int StampOfFile(FILE* file, FileStamp* stamp);
// The wall clock as file times count it, in nanoseconds since 1970.
int64_t FileClockNow();
