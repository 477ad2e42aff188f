// Reading PAK archives (versions 1 and 2) and extracting their entries.
#include "engine/unpacking/unpacker.h"

#include <cstdlib>
#include <cstring>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "engine/reading/archive_index.h"
#include "engine/workers/engine_request.h"
#include "engine/workers/entry_progress.h"
#include "engine/platform/file_faults.h"
#include "engine/platform/file_replace.h"
#include "engine/platform/file_sync.h"
#include "engine/platform/file_system.h"
#include "engine/format/name_codepage.h"
#include "engine/workers/ordered_work.h"
#include "engine/format/pak_format.h"
#include "engine/platform/temp_files.h"
#include "engine/reading/unpack_paths.h"
#include "report/report.h"

// Folders this run has made or found in place, so that every new folder costs one
// mkdir and the entries in it none. A folder that could not be made is not kept. Each is
// kept as a link (its parent's id, its last component) to the next, so that looking up
// or storing a path of n bytes costs O(n) however many folders deep it runs.
struct MadeFolders {
    std::mutex lock;
    std::unordered_map<std::string, int32_t> children;  // the parent's id (4 bytes) + name
    int32_t next = 1;                                   // 0 is the current directory
};

// The paths at which a file replaced an earlier one: their folders are synced once each
// before the run's last line, so that after it the new files stay through a power cut.
struct ReplacedFiles {
    std::mutex lock;
    std::vector<std::string> paths;
};

// A failure on a file, kept until the entry's line is logged.
struct FileProblem {
    std::string what;
    std::string path;
    std::string reason;
};

static void NoteProblem(FileProblem* problem, const char* what, const std::string& path, const std::string& reason)
{
    if (problem) {
        problem->what = what;
        problem->path = path;
        problem->reason = reason;
    }
}

// How far a worker has written the entry in its hands, for the caller that waits for it.
struct EntryBytes {
    std::atomic<const Entry*> entry{nullptr};
    std::atomic<int64_t> done{0};
};
// One per worker slot: at most as many as a run has workers.
const int kEntryBytesSlots = 64;

// Makes the folders of the path that this run has not made yet. A folder that cannot be
// made is noted in *problem (when not null) with the reason of its own mkdir (a file
// created in it later fails only with "No such file or directory"), and nothing below it
// is tried.
static void MakeParentFolders(const std::string& host, MadeFolders* made, FileProblem* problem)
{
    size_t last = host.rfind(kHostSeparator);
    if (last == std::string::npos || last == 0)
        return;
    std::string cut = host;  // each folder's path, cut in place for its mkdir
    std::unique_lock<std::mutex> hold(made->lock);
    int32_t id = 0;
    size_t begin = 0;
    for (size_t i = 1; i <= last; i++) {
        if (host[i] != kHostSeparator)
            continue;
        std::string link((const char*)&id, sizeof id);
        link.append(host, begin, i - begin);
        begin = i + 1;
        auto found = made->children.find(link);
        if (found != made->children.end()) {
            id = found->second;
            continue;
        }
        hold.unlock();
        cut[i] = '\0';
        // A folder already there (made before this run) counts as made once seen to be one.
        int made_now = MakeFolder(cut.c_str());
        std::string reason = made_now ? std::string() : LastSystemError();
        PathKind kind = made_now ? kPathFolder : KindOfPath(cut.c_str());
        if (kind != kPathFolder && problem && problem->what.empty())
            NoteProblem(problem, "cannot create folder", cut.c_str(),
                        kind == kPathMissing || kind == kPathUnknown ? reason : "a file of that name is in the way (not a folder)");
        cut[i] = kHostSeparator;
        hold.lock();
        if (kind != kPathFolder)
            return;  // nothing below a folder that is not there can be made
        auto placed = made->children.emplace(link, made->next);
        if (placed.second)
            made->next++;
        id = placed.first->second;
    }
}

// The archive being read, shared by every worker: all reads are positional, so no worker
// moves the position another relies on, and none reopens the archive by its name.
struct SourceArchive {
    FILE* file;
    const char* path;
    FileIdentity identity;
    int has_identity;
    // The archive's one name in its folder; empty when every path must be examined (the
    // host or hard links give the file several names, or the name could not be read).
    std::string folded_name;
    long long length;
    MadeFolders* made_folders;  // the run's folders made so far
    EntryBytes* entry_bytes;    // kEntryBytesSlots of them, by worker slot; null when not kept
    ReplacedFiles* replaced;    // the files written over earlier ones, whose folders are synced
    const ReportSink* sink;     // the run's
};

// Notes that `done` bytes of the entry's file are written: in the worker's slot for the
// caller to read, and to the report when this is the operation's own thread.
static void NoteEntryBytes(const SourceArchive* archive, const Entry* entry, int64_t done)
{
    int slot = WorkerSlot();
    if (archive->entry_bytes && slot < kEntryBytesSlots) {
        archive->entry_bytes[slot].done.store(done);
        archive->entry_bytes[slot].entry.store(entry);
    }
    ProgressEntryBytes(archive->sink, done, entry->sz);
}

// An entry's bytes on their way from the entry reader to its temporary file.
struct EntryWrite {
    const SourceArchive* archive;
    const Entry* entry;
    FILE* file;        // the temporary file
    int64_t written;   // bytes of the file written so far
    int64_t noted;     // ... as last noted with NoteEntryBytes
    int progress;      // 1 when the entry takes several pieces: its bytes are noted as they go
    std::string reason;  // why a write failed
};

static int TakeEntryPiece(void* context, const uint8_t* data, size_t n)
{
    EntryWrite* write = static_cast<EntryWrite*>(context);
    if (!WriteBytes(write->file, data, n)) {
        write->reason = LastSystemError();
        return 0;
    }
    write->written += (int64_t)n;
    int due = write->written - write->noted >= kEntryProgressBytes || write->written == write->entry->sz;
    if (write->progress && due) {
        write->noted = write->written;
        NoteEntryBytes(write->archive, write->entry, write->written);
    }
    return 1;
}

struct EntryCopy {
    const SourceArchive* archive;
    const Entry* entry;
};

static void CopyProgress(void* context, int64_t done)
{
    EntryCopy* copy = static_cast<EntryCopy*>(context);
    NoteEntryBytes(copy->archive, copy->entry, done);
}

// A large stored entry whose fields passed: its bytes go from the archive to the file
// without a buffer of ours (the kernel's copy where the host has one), as nothing in
// them is there to check.
static int CopyStoredEntry(const Entry* entry, const SourceArchive* archive, FILE* file, const std::string& host,
                           FileProblem* problem)
{
    EntryCopy copy = {archive, entry};
    int source_failed = 0;
    if (CopyAtInPieces(archive->file, entry->ofs, file, entry->szc, CopyProgress, &copy, &source_failed))
        return 1;
    if (source_failed)
        NoteProblem(problem, "cannot read entry data from", archive->path, LastSystemError());
    else
        NoteProblem(problem, "cannot write", host, LastSystemError());
    return 0;
}

// Judges the entry's data by the one entry check and writes its bytes to the open
// temporary file as they come (file null: only judges them). 0 for data that does not
// give the file or a failed read or write, with the reason noted.
static int WriteEntryData(const Entry* entry, const SourceArchive* archive, FILE* file, const std::string& host,
                          FileProblem* problem)
{
    if (file && !EntryIsCompressed(entry) && entry->szc > (int32_t)kInflateInputBytes &&
        !EntryFieldFault(entry, archive->length))
        return CopyStoredEntry(entry, archive, file, host, problem);
    // An entry read in one piece moves in one go: no progress within it is worth telling.
    int one_piece = entry->szc <= (int32_t)kInflateInputBytes &&
                    (!EntryIsCompressed(entry) || entry->sz <= (int32_t)kInflateOutputBytes);
    EntryWrite write = {archive, entry, file, 0, 0, !one_piece, std::string()};
    // The name was judged when the run was planned (its host path is the one given here).
    EntryCheck check = {archive->file, archive->length, entry, 0, file ? TakeEntryPiece : nullptr, &write};
    std::string reason;
    int stopped = 0;
    EntryFault fault = CheckEntry(&check, &reason, &stopped);
    if (stopped) {
        NoteProblem(problem, "cannot write", host, write.reason);
        return 0;
    }
    if (fault == kEntryUnreadable)
        NoteProblem(problem, "cannot read entry data from", archive->path, reason);
    else if (fault != kEntrySound)
        NoteProblem(problem, "cannot unpack", host, reason);
    return fault == kEntrySound;
}

// 0 when the path cannot be the archive's own name in its folder, so writing there
// cannot replace the archive: its last component differs from the archive's real name.
// Names with bytes beyond ASCII may fold to it on a case-folding folder: those are examined.
static int MayNameTheArchive(const std::string& host, const SourceArchive* archive)
{
    if (archive->folded_name.empty())
        return 1;
    size_t slash = host.find_last_of(kHostSeparator);
    const char* name = host.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    for (const char* p = name; *p; p++)
        if ((unsigned char)*p >= 0x80)
            return 1;
    return EqualsIgnoreAsciiCase(name, archive->folded_name.c_str());
}

// 1 when what sits at the path is the archive itself (the same file, by whatever name).
static int IsTheArchive(const std::string& host, const SourceArchive* archive)
{
    if (!archive->has_identity || !MayNameTheArchive(host, archive))
        return 0;
    FileIdentity there;
    return IdentityOfItem(host.c_str(), &there) && SameIdentity(there, archive->identity);
}

// Extraction of one entry to the host path already derived from its name (empty when
// the name could not be converted or the path is not safe to write). The file is written under a temporary name beside
// its final one and moved over it only when complete, so whatever sits at the final name
// (an earlier file, a link, a FIFO) is replaced, never written through, and a failed or
// interrupted entry leaves it as it was.
static int ExtractEntryTo(const Entry* entry, const std::string& host, const SourceArchive* archive,
                          FileProblem* problem)
{
    if (host.empty())
        return 0;  // the name's fault is told by the caller
    // An entry whose fields are bad fails before it touches the disk.
    const char* field_fault = EntryFieldFault(entry, archive->length);
    if (field_fault) {
        NoteProblem(problem, "cannot unpack", host, field_fault);
        return 0;
    }
    FileProblem folder_problem;
    MakeParentFolders(host, archive->made_folders, &folder_problem);
    if (IsTheArchive(host, archive)) {
        NoteProblem(problem, "refusing to overwrite the archive being read", host, "");
        return 0;
    }
    TempFileHolder temp;
    std::string reason;
    temp.file = CreateTempBeside(host, &temp.path, &reason);
    if (!temp.file) {
        // A folder that could not be made is why, and says so with its own reason.
        if (!folder_problem.what.empty())
            NoteProblem(problem, folder_problem.what.c_str(), folder_problem.path, folder_problem.reason);
        else
            NoteProblem(problem, "cannot create a file beside", host, reason);
        return 0;
    }
    int ok = entry->sz == 0 ? 1 : WriteEntryData(entry, archive, temp.file, host, problem);
    // A file that replaces one already there is on the disk before its move, so that a power
    // cut leaves the old file or the new one whole. A new file needs no flush: a cut can only
    // leave it unwritten.
    FileIdentity earlier;
    int replacing = IdentityOfItem(host.c_str(), &earlier);
    temp.sync_data = replacing;
    temp.sync_folder = 0;
    // A close that fails may have lost the file's last bytes.
    if (!temp.Close() && ok) {
        NoteProblem(problem, "cannot write", host, LastSystemError());
        ok = 0;
    }
    if (ok && IsTheArchive(host, archive)) {
        NoteProblem(problem, "refusing to overwrite the archive being read", host, "");
        ok = 0;
    }
    if (ok && !temp.Commit(host.c_str())) {
        NoteProblem(problem, "cannot replace", host, LastSystemError());
        ok = 0;
    }
    if (ok && replacing) {
        std::lock_guard<std::mutex> hold(archive->replaced->lock);
        archive->replaced->paths.push_back(host);
    }
    return ok;  // a temporary file not moved into place is removed by its holder
}

// Entries that write the very same path one after another: only the last one whose data
// is sound reaches the disk, the ones before it would be overwritten at once. Each is
// checked by the rules of ExtractEntryTo up to the write itself, so the results and the
// file left are those of writing every one in turn (a later write that fails leaves the
// one before it).
static void ExtractSamePathRun(const EntryTable* table, const std::vector<int32_t>& same, const std::string& host,
                               const SourceArchive* archive, std::vector<char>* results,
                               std::vector<FileProblem>* problems)
{
    size_t n = same.size();
    int folders_made = 0, is_archive = 0;
    for (size_t k = 0; k < n; k++) {
        const Entry* entry = &table->entries[same[k]];
        if (host.empty())
            continue;
        const char* field_fault = EntryFieldFault(entry, archive->length);
        if (field_fault) {
            NoteProblem(&(*problems)[k], "cannot unpack", host, field_fault);
            continue;
        }
        if (!folders_made) {
            MakeParentFolders(host, archive->made_folders, nullptr);
            is_archive = IsTheArchive(host, archive);
            folders_made = 1;
        }
        if (is_archive)
            NoteProblem(&(*problems)[k], "refusing to overwrite the archive being read", host, "");
        else
            (*results)[k] = (char)(entry->sz == 0 || WriteEntryData(entry, archive, nullptr, host, &(*problems)[k]));
    }
    for (size_t k = n; k-- > 0;) {
        if (!(*results)[k])
            continue;
        (*problems)[k] = FileProblem();
        if (ExtractEntryTo(&table->entries[same[k]], host, archive, &(*problems)[k]))
            return;  // written: every sound entry before it counts as written and replaced
        (*results)[k] = 0;
    }
}

// One unpack: what the workers share and what the caller counts. Entries that reach the
// same path form one group, and so do short runs of other entries in one folder; a group
// is extracted in FAT order by the worker that takes its first entry; the caller waits for
// each entry's result to log it.
struct UnpackRun {
    const EngineRequest* request;
    const EntryTable* table;
    int (*select_entry)(const char* name, void* context);
    void* select_context;
    SourceArchive archive;
    MadeFolders made_folders;
    ReplacedFiles replaced;
    std::vector<std::string> hosts;  // each entry's host path
    std::vector<const char*> name_faults;  // why an entry's name cannot be written, or null
    std::vector<char> selected;
    std::vector<char> kept;  // entries whose existing file is kept: failed, never written
    PathGroups groups;
    std::mutex lock;
    std::condition_variable finished;
    std::vector<char> ready;    // under lock
    int32_t awaited = -1;       // under lock: the entry the caller sleeps for, or -1
    std::vector<char> results;  // under lock
    std::unordered_map<int32_t, FileProblem> problems;  // under lock
    EntryBytes entry_bytes[kEntryBytesSlots];
    int errors;
    long long written;
    int32_t named = -1;  // the entry whose name the log shows, awaiting its result; -1 none
};

// Hands the results of entries (indices in `same`) to the caller that logs them.
static void PublishResults(UnpackRun* run, const std::vector<int32_t>& same, const std::vector<char>& results,
                           const std::vector<FileProblem>& problems)
{
    bool wake;
    {
        std::lock_guard<std::mutex> hold(run->lock);
        for (size_t k = 0; k < same.size(); k++) {
            run->results[(size_t)same[k]] = results[k];
            run->ready[(size_t)same[k]] = 1;
            if (!problems[k].what.empty())
                run->problems[same[k]] = problems[k];
        }
        wake = run->awaited >= 0 && run->ready[(size_t)run->awaited];
    }
    // The caller sleeps only for the one entry it logs next.
    if (wake)
        run->finished.notify_one();
}

// The entries of `same` (one path, FAT order). Memory that runs out for them fails them
// alone, as any failed entry: the rest of the group still goes to disk.
static void ExtractSamePath(UnpackRun* run, const std::vector<int32_t>& same, const std::string& host,
                            std::vector<char>* results, std::vector<FileProblem>* problems)
{
    int32_t i = same[0];
    try {
        if (same.size() > 1)
            ExtractSamePathRun(run->table, same, host, &run->archive, results, problems);
        else if (run->selected[(size_t)i])
            (*results)[0] = (char)ExtractEntryTo(&run->table->entries[i], host, &run->archive, &(*problems)[0]);
    } catch (const std::bad_alloc&) {
        for (size_t k = 0; k < same.size(); k++) {
            (*results)[k] = 0;
            (*problems)[k] = FileProblem();
            // The reason's text may itself find no memory; the entry fails all the same, and
            // the caller gives its reason from text that needs none.
            try {
                if (FileFaultHit(kFileOpEntryMemory))
                    throw std::bad_alloc();
                NoteProblem(&(*problems)[k], "cannot unpack", host, "out of memory");
            } catch (const std::bad_alloc&) {
            }
        }
    }
}

static void ProduceGroup(UnpackRun* run, int32_t index, int32_t* next_unpublished)
{
    std::vector<int32_t> same;
    std::vector<char> results;
    std::vector<FileProblem> problems;
    for (int32_t i = index; i >= 0;) {
        // The run of selected entries, next to each other in the group, with this very path.
        same.assign(1, i);
        int32_t j = run->groups.next[(size_t)i];
        const std::string& host = run->hosts[(size_t)i];
        if (run->selected[(size_t)i] && !host.empty()) {
            while (j >= 0 && run->selected[(size_t)j] && run->hosts[(size_t)j] == host) {
                same.push_back(j);
                j = run->groups.next[(size_t)j];
            }
        }
        results.assign(same.size(), 0);
        problems.assign(same.size(), FileProblem());
        ExtractSamePath(run, same, host, &results, &problems);
        PublishResults(run, same, results, problems);
        i = j;
        *next_unpublished = j;
    }
}

// What extracting one group holds at most: the inflater's buffers and zlib's window.
const long long kGroupBudgetBytes = (long long)(kInflateInputBytes + kInflateOutputBytes) + (64 << 10);
// The most that the groups at work may hold together.
const long long kUnpackBudgetBytes = 32ll << 20;

// A group's entries in FAT order on this worker. Memory that runs out fails the entries
// of the group not yet done, so the caller never waits for them in vain.
static void ProduceExtraction(OrderedWork* work, int32_t index, void* context)
{
    UnpackRun* run = (UnpackRun*)context;
    if (!run->groups.leads[(size_t)index])
        return;
    // The caller waits for each entry of the group as it is published, so it may log the
    // group's first entries while this worker writes the later ones.
    ConsumeMayBegin(work, index);
    int32_t next_unpublished = index;
    // A group's buffers are fixed, whatever its entries' sizes: the budget caps how many
    // groups are at work at once, so memory does not grow with the thread count.
    AcquireBudget(work, index, kGroupBudgetBytes);
    try {
        ProduceGroup(run, index, &next_unpublished);
        ReleaseBudget(work, kGroupBudgetBytes);
        return;
    } catch (const std::bad_alloc&) {
    }
    ReleaseBudget(work, kGroupBudgetBytes);
    std::lock_guard<std::mutex> hold(run->lock);
    for (int32_t i = next_unpublished; i >= 0; i = run->groups.next[(size_t)i]) {
        run->results[(size_t)i] = 0;
        run->ready[(size_t)i] = 1;
    }
    run->finished.notify_all();
}

// The caller's longest sleep while it waits for an entry: between sleeps it reports how far
// the entry has come, or that the unpack is alive.
const std::chrono::milliseconds kAliveWait(kReportAliveMilliseconds);

static void ReportAwaitedEntry(UnpackRun* run, int32_t index)
{
    const ReportSink* sink = run->request->sink;
    const Entry* entry = &run->table->entries[index];
    for (const EntryBytes& slot : run->entry_bytes) {
        if (slot.entry.load() == entry) {
            int64_t done = slot.done.load();
            ProgressEntryBytes(sink, done < entry->sz ? done : entry->sz, entry->sz);
            return;
        }
    }
    ReportAlive(sink);
}

// The name of the next entry the log shows, from index on, as soon as it is next in line:
// its result follows once it is known, so a long entry shows in the log while it is
// written (its group's worker may still be at it when the entry before it is logged).
static void LogNextName(UnpackRun* run, int32_t index)
{
    const ReportSink* sink = run->request->sink;
    for (; index < run->table->count; index++) {
        if (run->kept[(size_t)index] || run->selected[(size_t)index]) {
            LogAppend(sink, run->table->entries[index].name);
            LogAppend(sink, "  .....  ");
            run->named = index;
            return;
        }
    }
}

// The result of the entry whose name the log shows, with its progress step.
static void ConsumeEntryResult(UnpackRun* run, int32_t index)
{
    const ReportSink* sink = run->request->sink;
    if (run->kept[(size_t)index]) {
        const Entry* entry = &run->table->entries[index];
        std::string host;
        EntryHostPath(entry->name, &host, nullptr, nullptr);
        LogAppend(sink, "FAILED\r\n");
        run->errors++;
        std::string shown = host.empty() ? entry->name : host;
        if (run->request->shown_folder)
            shown = run->request->shown_folder + shown;
        ReportProblem(sink, "not replacing existing file", shown.c_str(), "it exists, and existing files are kept");
        ProgressBytesStep(sink, entry->sz);
        ProgressStep(sink);
        return;
    }
    const Entry* entry = &run->table->entries[index];
    int ok;
    FileProblem problem;
    {
        std::unique_lock<std::mutex> hold(run->lock);
        if (!run->ready[(size_t)index]) {
            run->awaited = index;
            while (!run->finished.wait_for(hold, kAliveWait, [&] { return run->ready[(size_t)index] != 0; })) {
                hold.unlock();
                ReportAwaitedEntry(run, index);
                hold.lock();
            }
            run->awaited = -1;
        }
        ok = run->results[(size_t)index];
        auto found = run->problems.find(index);
        if (found != run->problems.end()) {
            problem = std::move(found->second);
            run->problems.erase(found);
        }
    }
    if (ok) {
        run->written += entry->sz;
        LogAppend(sink, "ok\r\n");
    } else {
        run->errors++;
        LogAppend(sink, "FAILED\r\n");
        if (!problem.what.empty())
            ReportProblem(sink, problem.what.c_str(), problem.path.c_str(), problem.reason.c_str());
        else if (run->name_faults[(size_t)index])
            ReportProblem(sink, "cannot unpack", entry->name, run->name_faults[(size_t)index]);
        else  // memory ran out, even for the reason's text: this one needs none
            ReportProblem(sink, "cannot unpack", run->hosts[(size_t)index].empty() ? entry->name
                                                                            : run->hosts[(size_t)index].c_str(),
                          "out of memory");
    }
    ProgressBytesStep(sink, entry->sz);
    ProgressStep(sink);
}

static int ConsumeExtraction(OrderedWork*, int32_t index, void* context)
{
    UnpackRun* run = (UnpackRun*)context;
    if (!run->kept[(size_t)index] && !run->selected[(size_t)index])
        return 1;
    if (run->named != index)
        LogNextName(run, index);
    ConsumeEntryResult(run, index);
    run->named = -1;
    LogNextName(run, index + 1);
    return 1;
}

// The archive as the workers share it: its open file, its length, its identity and its
// one name, so that no entry is written over it.
static void DescribeSourceArchive(const ArchiveIndex* index, const char* archive_path, FILE* archive, UnpackRun* run)
{
    run->archive.file = archive;
    run->archive.path = archive_path;
    run->archive.length = index->length;
    run->archive.has_identity = IdentityOfOpenFile(archive, &run->archive.identity);
    run->archive.folded_name.clear();
    std::string real_name;
    if (!HostFoldsNames() && OnlyNameOfOpenFile(archive, &real_name)) {
        for (const char* p = real_name.c_str(); *p; p++)
            if ((unsigned char)*p >= 0x80)
                real_name.clear();  // may fold to other bytes: examine every path
        run->archive.folded_name = real_name;
    }
    run->archive.made_folders = &run->made_folders;
    run->archive.entry_bytes = run->entry_bytes;
    run->archive.replaced = &run->replaced;
    run->archive.sink = run->request->sink;
}

// Asks the selector about every entry and judges the names of those to be written. The
// number of entries the run counts (selected or kept); their bytes in *selected_bytes.
static int32_t SelectEntries(UnpackRun* run, long long* selected_bytes)
{
    size_t count = (size_t)run->table->count;
    run->hosts.assign(count, std::string());
    run->name_faults.assign(count, nullptr);
    run->selected.assign(count, 0);
    run->kept.assign(count, 0);
    run->results.assign(count, 0);
    run->ready.assign(count, 0);
    int32_t selected = 0;
    *selected_bytes = 0;
    for (size_t i = 0; i < count; i++) {
        const Entry* entry = &run->table->entries[i];
        int choice = !run->select_entry ? 1 : run->select_entry(entry->name, run->select_context);
        run->kept[i] = (char)(choice == kEntryKept);
        run->selected[i] = (char)(choice == 1);
        selected += choice != 0;
        *selected_bytes += choice != 0 ? entry->sz : 0;
        // An entry whose path is not safe to write keeps an empty one: it fails before it
        // touches the disk.
        if (run->selected[i])
            run->name_faults[i] = EntryNameFault(entry, &run->hosts[i], run->request->sink, run->request->codepage_advice);
    }
    return selected;
}

// Entries that reach one path, and short runs of entries in one folder, become groups
// that one worker extracts in FAT order.
static void GroupEntries(UnpackRun* run)
{
    size_t count = (size_t)run->table->count;
    GroupEntriesByPath(run->hosts, &run->groups);
    std::vector<int64_t> sizes(count);
    for (size_t i = 0; i < count; i++)
        sizes[i] = run->table->entries[i].sz;
    JoinFolderRuns(run->hosts, sizes, &run->groups);
}

static void RunExtraction(UnpackRun* run)
{
    OrderedJob job = {};
    job.count = run->table->count;
    job.threads = ThreadCountFor(run->request->threads);
    job.budget_bytes = kUnpackBudgetBytes;
    job.produce = ProduceExtraction;
    job.consume = ConsumeExtraction;
    job.context = run;
    job.sink = run->request->sink;
    RunOrderedJob(&job);
}

// Every selected entry extracted on worker threads and logged in FAT order. Returns the
// number of selected entries.
static int32_t ExtractAllEntries(const ArchiveIndex* index, const char* archive_path, FILE* archive, UnpackRun* run)
{
    const ReportSink* sink = run->request->sink;
    run->table = index->table;
    DescribeSourceArchive(index, archive_path, archive, run);
    long long selected_bytes = 0;
    int32_t selected = SelectEntries(run, &selected_bytes);
    GroupEntries(run);
    ProgressBegin(sink, (unsigned)selected);
    ProgressBytesBegin(sink, selected_bytes);
    LogNextName(run, 0);
    RunExtraction(run);
    return selected;
}

// The process's table and the open archive, released and closed on every path.
struct IndexRelease {
    FILE* archive;
    ~IndexRelease()
    {
        ReleaseEntryTable();
        CloseFile(archive);
    }
};

// An unpack that ends early ends the line of the entry it named: its error line stands alone.
static void EndNamedLine(const UnpackRun* run)
{
    if (run->named >= 0)
        LogAppend(run->request->sink, "\r\n");
}

// Extracts the entries of the archive open at archive, whose index is loaded.
static int UnpackIndexed(const EngineRequest* request, const ArchiveIndex* index, FILE* archive,
                         const char* archive_path, int (*select_entry)(const char* name, void* context),
                         void* select_context)
{
    const ReportSink* sink = request->sink;
    LogAppend(sink, "\r\n");
    UnpackRun run;
    run.request = request;
    run.select_entry = select_entry;
    run.select_context = select_context;
    run.errors = 0;
    run.written = 0;
    int32_t selected = 0;
    // Planning and the workers' containers can run out of memory: the unpack then ends
    // with a line of its own instead of an abort.
    try {
        selected = ExtractAllEntries(index, archive_path, archive, &run);
    } catch (const std::bad_alloc&) {
        EndNamedLine(&run);
        LogAppend(sink, "ERROR: out of memory.\r\n");
        return 0;
    } catch (const std::system_error&) {
        EndNamedLine(&run);
        LogAppend(sink, "ERROR: can't start worker threads.\r\n");
        return 0;
    }
    SyncFoldersOf(run.replaced.paths);
    LogFormat(sink, "\r\ndone: %i files.\r\n", selected);
    LogFormat(sink, "size: %lld (%.02fMB) written.\r\n", run.written, (double)run.written / 1048576.0);
    if (run.errors) {
        LogFormat(sink, "\r\n%i errors found!\r\n", run.errors);
        return 0;
    }
    LogAppend(sink, "\r\nUnpack successful!\r\n");
    return 1;
}

int UnpackArchive(const char* archive_path)
{
    EngineRequest request;
    request.sink = ProcessSink();
    FILE* archive = nullptr;
    if (!OpenArchiveIndex(archive_path, &archive, request.sink))
        return 0;
    IndexRelease release = {archive};
    return UnpackIndexed(&request, ProcessIndex(), archive, archive_path, nullptr, nullptr);
}

int UnpackArchiveWith(const EngineRequest* request, const char* archive_path,
                      int (*select_entry)(const char* name, void* context), void* select_context)
{
    // An index of its own: two unpacks at once never meet. Its table is free, so the claim
    // always holds.
    OwnArchiveIndex own;
    own.index.sink = request->sink;
    if (!OpenClaimedIndex(&own.index, archive_path, &own.archive, "BUG#2\r\n"))
        return 0;
    return UnpackIndexed(request, &own.index, own.archive, archive_path, select_entry, select_context);
}
