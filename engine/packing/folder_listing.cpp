// A folder listed as a pack would list it, on a run of its own.
#include "engine/packing/folder_listing.h"

#include <string>

#include "engine/packing/engine_run.h"
#include "engine/packing/entry_reuse.h"
#include "engine/packing/folder_scan.h"
#include "engine/packing/size_limit.h"

int ListFolderForPack(const EngineRequest* request, const char* root_path, const char* archive_path,
                      const char* no_compress_text, int plan_reuse, FolderListing* listing, int check_content)
{
    // A run of its own, kept apart from the process's table: its table is the listing's.
    OwnRunStorage storage;
    EngineRun run;
    InitOwnRun(&run, &storage);
    run.table = &listing->table;
    run.request = *request;
    if (no_compress_text)
        BuildNoCompressListInto(run.no_compress, no_compress_text, run.request.sink);
    ScanContext scan;
    ScanForRun(&scan, &run);
    // Links that never end are the pack's to report: they hide no archive.
    std::string target;
    SkipOutputInScan(&scan, archive_path, &target);
    int scanned = CollectEntries(root_path, &scan);
    listing->exclude_hits.swap(scan.exclude_hits);
    listing->problems.swap(scan.problems);
    listing->stopped = scan.stopped;
    if (scanned && plan_reuse)
        PlanReuse(&run, target, &listing->reusable, check_content);
    return scanned;
}

int ListedFileTooLarge(const Entry* entry)
{
    OwnRunStorage storage;
    EngineRun run;
    InitOwnRun(&run, &storage);
    return EntryFileTooLarge(&run, entry);
}
