// File stamps from stat(2): size, mtime and ctime to the nanosecond, inode and device.
#include "engine/platform/file_stamp.h"

#include <sys/stat.h>
#include <time.h>

// Turns what stat or fstat reports about a regular file into a stamp, with its times and the
// clock's on one scale: nanoseconds since 1970.
static int64_t Nanoseconds(const struct timespec& at)
{
    // Widened before multiplying, so a 32-bit time_t cannot overflow.
    return (int64_t)at.tv_sec * 1000000000 + at.tv_nsec;
}

static int StampOf(const struct stat& info, FileStamp* stamp)
{
    // Anything else leaves the stamp untouched.
    if (!S_ISREG(info.st_mode))
        return 0;
    stamp->size = (int64_t)info.st_size;
    stamp->modified_ns = Nanoseconds(info.st_mtim);
    stamp->changed_ns = Nanoseconds(info.st_ctim);
    stamp->inode = (uint64_t)info.st_ino;
    stamp->device = (uint64_t)info.st_dev;
    return 1;
}

int StampOfPath(const char* host_path, FileStamp* stamp)
{
    struct stat info;
    // stat follows links: the stamp is the target's.
    return stat(host_path, &info) == 0 && StampOf(info, stamp);
}

int StampOfFile(FILE* file, FileStamp* stamp)
{
    struct stat info;
    return fstat(fileno(file), &info) == 0 && StampOf(info, stamp);
}

int64_t FileClockNow()
{
    struct timespec now;
    // On failure, no stamp's time is later than this.
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return INT64_MAX;
    return Nanoseconds(now);
}
