// The pack's pipeline: the workers load, the calling thread writes, in table order.
#include "engine/packing/pack_pipeline.h"

#include <string>
#include <vector>

#include "engine/format/pak_format.h"
#include "engine/packing/archive_writer.h"
#include "engine/packing/early_entries.h"
#include "engine/packing/engine_run.h"
#include "engine/packing/entry_loader.h"
#include "engine/packing/entry_reuse.h"
#include "engine/packing/folder_scan.h"
#include "engine/packing/pack_figures.h"
#include "engine/packing/size_limit.h"
#include "engine/platform/file_system.h"
#include "engine/workers/ordered_work.h"
#include "report/report.h"

// Bytes of file data and streams that may wait in memory for the writer.
const long long kPackBudgetBytes = 64ll << 20;
// Entries read ahead that may wait for the writer, besides 4 per worker. On a tree of
// small files a writer that falls behind its workers (which take every processor) would
// otherwise have them fill the budget: memory that grows on every worker is slow to get,
// and the writer gets a processor late. A hundred or so entries keep the writer fed; files
// that the writer copies or streams itself take no place among them.
const int32_t kPackClaimAhead = 128;

struct PackWriter {
    EngineRun* run;
    FILE* archive;
    long long archive_length;
    int errors;
    long long total_unpacked;
    long long total_stored;
    int threads;  // workers of the run, also the workers of one streamed file
    std::vector<LoadedEntry> loaded;
    const ScanContext* scan;
    // Each file's size as it was before the pack began, for progress by bytes (empty when
    // the report takes no bytes).
    std::vector<int64_t> sizes;
    // Kept entries below this index were appended already, by the copy of a run of them
    // that began at an earlier one; when that copy failed, each of them fails with its reason.
    int32_t copied_through = 0;
    std::string run_failure;
};

// Tells the report the bytes of the entry whose step comes next.
static void StepBytes(const PackWriter* writer, int32_t index)
{
    const ReportSink* sink = writer->run->request.sink;
    if (!writer->sizes.empty())
        ProgressBytesStep(sink, writer->sizes[(size_t)index]);
}

// The size of the table's entry at index before the pack began: a kept entry's recorded
// size, else its file's (0 when the file cannot be opened: its entry fails in its turn).
static int64_t SizeBeforePack(const EngineRun* run, int32_t index)
{
    if (SourceOf(run->reuse, index) == kSourceKept)
        return KeptLength(run->reuse, index);
    return EntryFileSize(&run->table->entries[index]);
}

// Looks at every file's size, for a report that shows progress by bytes: one open each,
// which a pack without such a report never spends. Returns the sum.
static long long MeasureFiles(const EngineRun* run, const ScanContext* scan, std::vector<int64_t>* sizes)
{
    sizes->assign((size_t)run->table->count, 0);
    long long total = 0;
    for (int32_t i = 0; i < run->table->count; i++) {
        if (scan->problems.count(i))
            continue;
        (*sizes)[(size_t)i] = SizeBeforePack(run, i);
        total += (*sizes)[(size_t)i];
    }
    return total;
}

// The scan's verdict on an entry that must fail, or null.
static const ScanProblem* ProblemOf(const PackWriter* writer, int32_t index)
{
    auto found = writer->scan->problems.find(index);
    return found == writer->scan->problems.end() ? nullptr : &found->second;
}

static void ProduceEntry(OrderedWork* work, int32_t index, void* context)
{
    PackWriter* writer = (PackWriter*)context;
    LoadedEntry* loaded = &writer->loaded[(size_t)index];
    // A problem entry is never read.
    if (!ProblemOf(writer, index))
        LoadEntry(work, writer->run, index, writer->threads, loaded);
    // A file the writer copies or streams itself, and one that failed, wait for it
    // without memory: workers may go on past them.
    if (!loaded->packed.bytes)
        LeaveWindow(work, index);
}

// Tells the console why an entry failed: the scan's verdict, or the reason its file could
// not be read or its data written.
static void ReportEntryFailure(const PackWriter* writer, const Entry* entry, int32_t index,
                               const LoadedEntry* loaded)
{
    const ReportSink* sink = writer->run->request.sink;
    const char* path = entry->path ? entry->path : entry->name;
    const ScanProblem* problem = ProblemOf(writer, index);
    if (problem)
        ReportProblem(sink, problem->what.c_str(), path, problem->reason.c_str());
    else
        ReportProblem(sink, "cannot pack", path, loaded->reason.empty() ? nullptr : loaded->reason.c_str());
}

// When the entry at index begins a run of kept entries whose old bytes lie back to back,
// appends them all in one copy (see CopyKeptRun) and marks them as written (or, when the
// copy failed, as failed). A run that would pass the archive's limit leaves each to its
// own turn.
static void CopyKeptRunFrom(PackWriter* writer, int32_t index)
{
    PackReuse* reuse = writer->run->reuse;
    int32_t count = writer->run->table->count;
    if (index < writer->copied_through || SourceOf(reuse, index) != kSourceKept)
        return;
    int64_t start = 0, length = 0;
    KeptPlace(reuse, index, &start, &length);
    int32_t end = index + 1;
    long long limit = RunMaxArchiveBytes(writer->run);
    for (; end < count && SourceOf(reuse, end) == kSourceKept && !ProblemOf(writer, end); end++) {
        int64_t offset = 0, stored = 0;
        KeptPlace(reuse, end, &offset, &stored);
        if (offset != start + length || writer->archive_length + length + stored > limit)
            break;
        length += stored;
    }
    if (end - index < 2 || writer->archive_length + length > limit)
        return;
    writer->run_failure.clear();
    CopyKeptRun(reuse, start, writer->archive, writer->archive_length, length, &writer->run_failure);
    writer->copied_through = end;
}

// A kept entry that a run's copy appended: its words, as if it had been copied alone. 0,
// with the reason, when that copy failed.
static int TakeCopiedEntry(const PackWriter* writer, Entry* entry, int32_t index, LoadedEntry* loaded)
{
    if (!writer->run_failure.empty()) {
        loaded->reason = writer->run_failure;
        return 0;
    }
    int64_t offset = 0, stored = 0;
    KeptPlace(writer->run->reuse, index, &offset, &stored);
    entry->ofs = (int32_t)writer->archive_length;
    int64_t length = KeptLength(writer->run->reuse, index);
    if (length > 0) {
        entry->sz = (int32_t)length;
        entry->szc = (int32_t)stored;
    }
    return 1;
}

// Writes one entry in table order with its log line and progress step. Returns 0 after a
// too-large entry, which stops the pack at once.
static int ConsumeEntry(OrderedWork* work, int32_t index, void* context)
{
    PackWriter* writer = (PackWriter*)context;
    const ReportSink* sink = writer->run->request.sink;
    Entry* entry = &writer->run->table->entries[index];
    LoadedEntry* loaded = &writer->loaded[(size_t)index];
    long long budget = loaded->budget;
    LogAppend(sink, entry->name);
    LogAppend(sink, "  .....  ");
    int result = 0;
    if (!ProblemOf(writer, index)) {
        CopyKeptRunFrom(writer, index);
        if (index < writer->copied_through) {
            result = TakeCopiedEntry(writer, entry, index, loaded);
            loaded->packed.Reset();
        } else {
            result = AppendEntry(entry, writer->archive, writer->archive_length, RunMaxArchiveBytes(writer->run),
                                 writer->threads, RunCompressionLevel(writer->run), loaded, writer->run->reuse, index,
                                 sink);
        }
    }
    ReleaseBudget(work, budget);
    if (result == kEntryTooLarge) {
        LogAppend(sink, "FAILED\r\n");
        LogTooLarge(sink, entry->name);
        StepBytes(writer, index);
        ProgressStep(sink);
        return 0;
    }
    if (result == 1) {
        LogEntryWritten(sink, entry);
        writer->total_unpacked += entry->sz;
        writer->total_stored += entry->szc;
        writer->archive_length += entry->szc;
    } else {
        writer->errors++;
        NoteFailedEntry(writer->run->reuse, index);
        LogAppend(sink, "FAILED\r\n");
        ReportEntryFailure(writer, entry, index, loaded);
    }
    StepBytes(writer, index);
    ProgressStep(sink);
    return 1;
}

// Every entry's data, compressed on worker threads and appended in table order. Returns
// 0 when a too-large entry stopped the pack. Entries read ahead of a stop are never
// written: their buffers go with the writer's.
static int WriteAllEntries(PackWriter* writer)
{
    writer->loaded.resize((size_t)writer->run->table->count);
    OrderedJob job = {};
    job.count = writer->run->table->count;
    job.threads = writer->threads;
    job.budget_bytes = kPackBudgetBytes;
    job.produce = ProduceEntry;
    job.consume = ConsumeEntry;
    job.context = writer;
    job.claim_ahead = kPackClaimAhead + 4 * writer->threads;
    job.sink = writer->run->request.sink;
    // The large compressed files start ahead of the writer, in a memory pool of their own.
    EarlyEntries early;
    FindEarlyEntries(writer->run, writer->scan, writer->threads, &early);
    job.early = &early.job;
    return RunOrderedJob(&job);
}

int PackEntries(EngineRun* run, const ScanContext* scan, FILE* archive, long long* archive_length)
{
    const ReportSink* sink = run->request.sink;
    LogAppend(sink, "\r\n");
    PackWriter writer;
    writer.run = run;
    writer.archive = archive;
    writer.archive_length = kHeaderSizeV2;
    writer.errors = 0;
    writer.total_unpacked = 0;
    writer.total_stored = 0;
    writer.threads = RunThreadCount(run);
    writer.scan = scan;
    ProgressBegin(sink, (unsigned)run->table->count);
    if (ProgressTakesBytes(sink))
        ProgressBytesBegin(sink, MeasureFiles(run, scan, &writer.sizes));
    if (!WriteAllEntries(&writer))
        return 0;
    LogPackTotals(sink, run->header->file_count, writer.total_unpacked, writer.total_stored);
    if (run->reuse)
        EndReuseReading(run->reuse, run);
    if (writer.errors) {
        LogPackErrors(sink, writer.errors);
        return 0;
    }
    *archive_length = writer.archive_length;
    return 1;
}

int KeepUnchangedArchive(EngineRun* run)
{
    const ReportSink* sink = run->request.sink;
    LogAppend(sink, "\r\n");
    TakeUnchangedArchive(run->reuse, run);
    const EntryTable* table = run->table;
    long long total_unpacked = 0, total_stored = 0;
    for (int32_t i = 0; i < table->count; i++) {
        total_unpacked += table->entries[i].sz;
        total_stored += table->entries[i].szc;
    }
    ProgressBegin(sink, (unsigned)table->count);
    if (ProgressTakesBytes(sink))
        ProgressBytesBegin(sink, total_unpacked);
    for (int32_t i = 0; i < table->count; i++) {
        const Entry* entry = &table->entries[i];
        LogAppend(sink, entry->name);
        LogAppend(sink, "  .....  ");
        LogEntryWritten(sink, entry);
        if (ProgressTakesBytes(sink))
            ProgressBytesStep(sink, entry->sz);
        ProgressStep(sink);
    }
    LogPackTotals(sink, run->header->file_count, total_unpacked, total_stored);
    EndReuseReading(run->reuse, run);
    LogAppend(sink, "unchanged: the archive already is what this pack writes, and is left as it is\r\n");
    return 1;
}
