// The pack's pipeline: every entry loaded on worker threads and appended in table order by
// the calling thread, with its line in the log and its progress step.
#pragma once
#include <cstdio>

struct EngineRun;
struct ScanContext;

// Appends every entry's data behind the header (the archive is at its end) and logs the
// totals; an entry the scan found a problem with (scan->problems) fails in its turn
// without being read. *archive_length receives where the data ends. 1 when every entry
// went in, else 0 (logged).
int PackEntries(EngineRun* run, const ScanContext* scan, FILE* archive, long long* archive_length);

// An update whose old archive already is this pack's (PackReuse::unchanged): the log of
// a pack that wrote it, its entries all reused, and a line that says it is left as it is.
// The archive is not touched. Returns 1.
int KeepUnchangedArchive(EngineRun* run);
