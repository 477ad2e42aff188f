// The size a pack stops at, for the runs that show what a pack would do without packing.
#include "engine/packing/size_limit.h"

#include <cstdio>
#include <string>

#include "engine/packing/engine_run.h"
#include "engine/platform/file_system.h"

const char kTooLargeForArchive[] = "too large for a PAK archive (2 GiB at most)";

int EntryFileTooLarge(const EngineRun* run, const Entry* entry)
{
    int64_t length = 0;
    std::string reason;
    FILE* file = OpenSourceFile(entry->path ? entry->path : entry->name, &length, &reason);
    if (!file)
        return 0;
    fclose(file);
    return length > RunMaxArchiveBytes(run);
}
