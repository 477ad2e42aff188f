// POSIX makes a file under any name the archive's own rules pass.
#include "engine/format/archive_name.h"

const char* HostComponentFault(const char*, size_t, int)
{
    return nullptr;
}
