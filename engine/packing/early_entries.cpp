// Finding the large compressed files of a pack, by their sizes, on worker threads.
#include "engine/packing/early_entries.h"

#include "engine/packing/engine_run.h"
#include "engine/packing/entry_loader.h"
#include "engine/packing/entry_reuse.h"
#include "engine/packing/folder_scan.h"
#include "engine/platform/file_system.h"

// Entries whose sizes one worker looks at in one go, and how many files the calling thread
// looks at alone.
const int32_t kProbeBatch = 64;
const int32_t kProbeHereFiles = 256;

struct EarlyProbe {
    const EngineRun* run;
    const ScanContext* scan;
    long long whole_limit;
    std::vector<std::vector<int32_t>> found;  // per batch: its large files
    std::vector<std::vector<int64_t>> sizes;
};

// Whether the entry's file is one to look at: compressed, read from its file, not failed by the scan.
static int MayBeEarly(const EngineRun* run, const ScanContext* scan, int32_t index)
{
    return EntryIsCompressed(&run->table->entries[index]) && !scan->problems.count(index) &&
           SourceOf(run->reuse, index) != kSourceKept;
}

static void ProbeBatch(OrderedWork*, int32_t batch, void* context)
{
    EarlyProbe* probe = static_cast<EarlyProbe*>(context);
    const EntryTable* table = probe->run->table;
    int32_t end = (batch + 1) * kProbeBatch < table->count ? (batch + 1) * kProbeBatch : table->count;
    for (int32_t i = batch * kProbeBatch; i < end; i++) {
        const Entry* entry = &table->entries[i];
        int64_t length = 0;
        if (!MayBeEarly(probe->run, probe->scan, i))
            continue;
        if (!SizeOfFile(entry->path ? entry->path : entry->name, &length))
            continue;
        if (length >= kEarlyEntryBytes && length <= probe->whole_limit) {
            probe->found[(size_t)batch].push_back(i);
            probe->sizes[(size_t)batch].push_back(length);
        }
    }
}

static int TakeBatch(OrderedWork*, int32_t, void*)
{
    return 1;
}

void FindEarlyEntries(const EngineRun* run, const ScanContext* scan, int threads, EarlyEntries* early)
{
    early->indices.clear();
    early->costs.clear();
    early->job = {nullptr, nullptr, 0, 0, 0};
    // A quarter of the workers may work ahead of the sweep. Below four, every worker is
    // needed on the sweep (and an early file would only take memory sooner).
    int slots = threads / 4;
    if (slots < 1 || run->table->count == 0)
        return;
    int32_t batches = (run->table->count + kProbeBatch - 1) / kProbeBatch;
    EarlyProbe probe = {run, scan, RunWholeFileBytes(run), {}, {}};
    probe.found.resize((size_t)batches);
    probe.sizes.resize((size_t)batches);
    OrderedJob job = {};
    job.count = batches;
    // A few files (an edit's added ones, a small tree) are looked at here: starting workers
    // would cost more than the looks.
    int32_t candidates = 0;
    for (int32_t i = 0; i < run->table->count; i++)
        candidates += MayBeEarly(run, scan, i);
    job.threads = candidates <= kProbeHereFiles ? 1 : threads;
    job.produce = ProbeBatch;
    job.consume = TakeBatch;
    job.context = &probe;
    RunOrderedJob(&job);
    for (int32_t b = 0; b < batches; b++) {
        for (size_t k = 0; k < probe.found[(size_t)b].size(); k++) {
            int64_t length = probe.sizes[(size_t)b][k];
            early->indices.push_back(probe.found[(size_t)b][k]);
            early->costs.push_back(CompressBudget(length));
        }
    }
    early->job = {early->indices.data(), early->costs.data(), (int32_t)early->indices.size(), slots,
                  kEarlyExtraBytes};
}
