// File stamps on Windows: none yet. Without a stamp every update checks each file by its
// content, as before.
#include "engine/platform/file_stamp.h"

int StampOfPath(const char*, FileStamp*)
{
    return 0;
}

int StampOfFile(FILE*, FileStamp*)
{
    return 0;
}

int64_t FileClockNow()
{
    return INT64_MAX;
}
