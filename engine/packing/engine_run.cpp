// Runs over storage of their own, and what a run's choices mean on this machine.
#include "engine/packing/engine_run.h"

#include <cstring>

#include "engine/platform/file_system.h"
#include "engine/packing/packer.h"
#include "report/report.h"

void InitOwnRun(EngineRun* run, OwnRunStorage* storage)
{
    // Whatever the storage held is overwritten, not freed, so a table still owning entries must be
    // released first.
    memset(storage, 0, sizeof *storage);
    run->header = &storage->header;
    run->table = &storage->table;
    run->no_compress = &storage->no_compress;
    run->request = EngineRequest();
    run->max_archive_bytes = 0;
    run->whole_file_bytes = 0;
    run->kept_archive.clear();
    run->exclude_hits.clear();
}

int RunThreadCount(const EngineRun* run)
{
    return ThreadCountFor(run->request.threads);
}

long long RunMaxArchiveBytes(const EngineRun* run)
{
    long long limit = run->max_archive_bytes;
    // The run can only lower the limit: zero, a negative or a larger value all give
    // kMaxArchiveBytes.
    if (limit <= 0 || limit > kMaxArchiveBytes)
        return kMaxArchiveBytes;
    return limit;
}

long long RunWholeFileBytes(const EngineRun* run)
{
    // This also goes into the update cache's writer key, so a changed limit keeps older caches
    // from matching.
    return run->whole_file_bytes > 0 ? run->whole_file_bytes : kPackWholeFileBytes;
}

int RunCompressionLevel(const EngineRun* run)
{
    int level = run->request.level;
    // An out-of-range level becomes the default, not the nearest bound.
    return level >= kMinCompressionLevel && level <= kMaxCompressionLevel ? level : kCompressionLevel;
}
