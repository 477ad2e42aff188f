// The compressed files of a pack large enough to start ahead of the writer: one of them
// takes a worker a long while, and the writer, which appends in table order, would wait for
// it when it got there while the workers could not read far enough ahead to keep busy.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/workers/ordered_work.h"

struct EngineRun;
struct ScanContext;

// Compressed files from this size up (and compressed whole) are started early.
const int64_t kEarlyEntryBytes = 2 << 20;
// Memory early files may hold beside the pack's budget (one file larger than that starts
// when no other holds any): room for one of the largest held files (16 MiB and the room for
// its stream) or several smaller ones, so that the next long ones are done while the writer
// is still busy with what comes before them. (Files over 4 MiB are compressed in pieces on
// every worker, so they need no more room than that to finish in time.)
const long long kEarlyExtraBytes = 32ll << 20;

struct EarlyEntries {
    std::vector<int32_t> indices;  // table order
    std::vector<long long> costs;  // memory each takes while it is compressed: file and room for its stream
    OrderedEarly job = {nullptr, nullptr, 0, 0, 0};
};

// Looks at the size of every compressed file of the table (on `threads` workers) and fills
// *early with those to start early, and its job for a pack on `threads` workers. A file that
// cannot be looked at is left to the sweep (its entry fails in its turn).
void FindEarlyEntries(const EngineRun* run, const ScanContext* scan, int threads, EarlyEntries* early);
