// Packing a folder into a version-2 PAK archive.
#include "engine/packing/packer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <string>
#include <vector>

#include "engine/compression/chunked_deflate.h"
#include "engine/compression/deflate_codec.h"
#include "engine/packing/early_entries.h"
#include "engine/packing/engine_run.h"
#include "engine/packing/entry_reuse.h"
#include "engine/workers/entry_progress.h"
#include "engine/platform/file_replace.h"
#include "engine/platform/file_system.h"
#include "engine/packing/folder_scan.h"
#include "engine/format/no_compress.h"
#include "engine/workers/ordered_work.h"
#include "engine/platform/output_target.h"
#include "engine/format/pak_format.h"
#include "engine/platform/temp_files.h"
#include "report/report.h"

// StoreEntryData's result when the entry would make the archive larger than it can be.
const int kEntryTooLarge = -1;

static double Megabytes(long long bytes)
{
    return (double)bytes / 1048576.0;
}

// Stored size as a share of the file's size: 100 minus the truncated saving.
static long long EntryPercent(long long sz, long long szc)
{
    if (sz == 0)
        return 100;
    return 100 - ((sz - szc) * 100) / sz;
}

static long long TotalPercent(long long unpacked, long long stored)
{
    if (unpacked <= 0)
        return 100;
    return ((stored - unpacked) * 100) / unpacked + 100;
}

// Writes all bytes and flushes them, so a full disk shows at the entry that hit it.
static int WriteAll(FILE* archive, const void* data, size_t length)
{
    return WriteBytes(archive, data, length) && FlushFile(archive);
}

static void LogTooLarge(const char* what)
{
    LogAppend("ERROR: too large for a PAK archive (2 GiB at most): ");
    LogAppend(what);
    LogAppend("\r\n");
}

// An entry's reason when writing the archive failed, not reading its file: the message
// names the entry's file, so the reason says which file failed.
static std::string ArchiveWriteReason()
{
    return "cannot write the archive: " + LastSystemError();
}

// Stored files up to this size are read ahead by the workers, as compressed ones are;
// larger ones are copied from file to archive by the writer in its turn.
const int64_t kReadAheadStoredBytes = 1 << 20;

// One entry's data as a worker prepares it for the writer: a compressed entry's stream,
// a small stored file's bytes, or word that the writer must open the file itself.
struct LoadedEntry {
    int result;              // 1 ready, 0 failed, kEntryTooLarge
    int deferred;            // too large to read ahead: the writer opens the file in its turn
    int64_t length;          // the file's size
    uint8_t* packed;         // the bytes to append: a zlib stream, or a stored file's data
    size_t stored_length;    // their length
    long long budget;        // bytes held against the pipeline's memory cap
    int reused;              // the bytes are the old archive's stream (too large to hold: copied by the writer)
    std::string reason;      // why reading the file failed, for the console
};

static void ResetLoadedEntry(LoadedEntry* loaded)
{
    loaded->result = 0;
    loaded->deferred = 0;
    loaded->length = 0;
    loaded->packed = nullptr;
    loaded->stored_length = 0;
    loaded->budget = 0;
    loaded->reused = 0;
    loaded->reason.clear();
}

static void FreeLoadedEntry(LoadedEntry* loaded)
{
    free(loaded->packed);
    loaded->packed = nullptr;
}

// Opens the entry's file and measures it. Returns the open file, or null with
// loaded->result set (0 failed, 1 an empty file, kEntryTooLarge).
static FILE* OpenEntryFile(const Entry* entry, long long limit, LoadedEntry* loaded)
{
    ResetLoadedEntry(loaded);
    FILE* file = OpenSourceFile(entry->path ? entry->path : entry->name, &loaded->length, &loaded->reason);
    if (!file)
        return nullptr;
    if (loaded->length <= 0 || loaded->length > limit) {
        if (loaded->length == 0)
            loaded->result = 1;
        else if (loaded->length > 0)
            loaded->result = kEntryTooLarge;
        else
            loaded->reason = "its size cannot be read";
        fclose(file);
        return nullptr;
    }
    return file;
}

// The memory a compressed entry takes while it is read and compressed.
static long long CompressBudget(int64_t length)
{
    return length + (long long)CompressBound((size_t)length);
}

// Reads the whole open file into a new buffer and closes the file. Null, with the
// reason, when it cannot.
static uint8_t* ReadEntryFile(FILE* file, LoadedEntry* loaded)
{
    size_t length = (size_t)loaded->length;
    uint8_t* data = (uint8_t*)malloc(length);
    if (!data) {
        loaded->reason = "out of memory";
    } else if (ReadBytes(file, data, length) != length) {
        loaded->reason = ShortReadReason("the file became shorter while it was read");
        free(data);
        data = nullptr;
    }
    fclose(file);
    return data;
}

// Reads a small stored file whole for the writer; closes the file.
static void LoadStoredFile(FILE* file, LoadedEntry* loaded)
{
    loaded->packed = ReadEntryFile(file, loaded);
    if (loaded->packed) {
        loaded->stored_length = (size_t)loaded->length;
        loaded->result = 1;
    }
}

// Reads the whole open file and compresses it, or takes the old archive's stream of the
// same content when the pack reuses (reuse not null); closes the file.
static void CompressEntryFile(FILE* file, LoadedEntry* loaded, PackReuse* reuse, int32_t index, int level)
{
    size_t length = (size_t)loaded->length;
    uint8_t* data = ReadEntryFile(file, loaded);
    if (data) {
        size_t capacity = CompressBound(length);
        if (reuse && ReuseHeldEntry(reuse, index, data, length, capacity, &loaded->packed, &loaded->stored_length)) {
            loaded->result = 1;
            loaded->reused = 1;
            free(data);
            return;
        }
        loaded->packed = (uint8_t*)malloc(capacity);
        if (loaded->packed &&
            CompressBlockAtLevel(level, data, length, loaded->packed, capacity, &loaded->stored_length)) {
            loaded->result = 1;
            if (reuse)
                NoteHeldStream(reuse, index, loaded->packed, loaded->stored_length);
        } else {
            loaded->reason = loaded->packed ? "out of memory for the compressor" : "out of memory";
            FreeLoadedEntry(loaded);
        }
    }
    free(data);
}

// Appends a compressed entry's stream at archive_position. 1, 0 or kEntryTooLarge.
static int AppendStream(FILE* archive, long long archive_position, long long limit, const LoadedEntry* loaded)
{
    if (archive_position + (long long)loaded->stored_length > limit)
        return kEntryTooLarge;
    return WriteAll(archive, loaded->packed, loaded->stored_length);
}

// Compressed pieces of a streamed file that may wait for the writer.
const long long kStreamBudgetBytes = 16ll << 20;

// A file being streamed into the archive in pieces.
struct StreamedFile {
    FILE* file;
    FILE* archive;
    long long end_limit;  // bytes the archive may reach
    long long position;   // where the next byte of the stream goes
    long long length;     // the file's size
    long long reported;   // input bytes last reported as done
    int too_large;
    EntryHashes* hashes;       // null, or what the update cache learns of the bytes read and written
    std::string read_reason;   // set by the reader, on whichever worker has its turn
    std::string write_reason;  // set by the writer, on the calling thread
};

static int ReadFilePiece(void* context, uint8_t* data, size_t n)
{
    StreamedFile* streamed = static_cast<StreamedFile*>(context);
    if (ReadBytes(streamed->file, data, n) == n) {
        if (streamed->hashes)
            HashContentPiece(streamed->hashes, data, n);
        return 1;
    }
    streamed->read_reason = ShortReadReason("the file became shorter while it was read");
    return 0;
}

static int WriteStreamPiece(void* context, const uint8_t* data, size_t n)
{
    StreamedFile* streamed = static_cast<StreamedFile*>(context);
    if (streamed->position + (long long)n > streamed->end_limit) {
        streamed->too_large = 1;
        return 0;
    }
    if (!WriteBytes(streamed->archive, data, n)) {
        streamed->write_reason = ArchiveWriteReason();
        return 0;
    }
    streamed->position += (long long)n;
    if (streamed->hashes)
        HashStoredPiece(streamed->hashes, data, n);
    return 1;
}

// Pieces are written every few milliseconds: the bytes are reported every few MiB, the
// rest of the time only that the pack is alive.
static void StreamProgress(void* context, int64_t input_done)
{
    StreamedFile* streamed = static_cast<StreamedFile*>(context);
    if (input_done - streamed->reported < kEntryProgressBytes && input_done < streamed->length) {
        ReportAlive();
        return;
    }
    streamed->reported = input_done;
    ProgressEntryBytes(input_done, streamed->length);
}

// Appends a compressed entry too large to hold whole as one zlib stream whose pieces are
// compressed on `threads` workers, reading the file and writing the archive through
// fixed buffers. Fills loaded->length and stored_length, and hashes (when not null).
// 1, 0 or kEntryTooLarge.
static int AppendStreamedFile(const Entry* entry, FILE* archive, long long archive_position, long long limit,
                              int threads, int level, LoadedEntry* loaded, EntryHashes* hashes)
{
    FILE* file = OpenEntryFile(entry, limit, loaded);
    if (!file)
        return loaded->result;
    StreamedFile streamed = {file, archive, limit, archive_position, loaded->length, 0, 0, hashes, std::string(),
                            std::string()};
    ChunkedDeflateJob job = {loaded->length, threads, kStreamBudgetBytes, 0, ReadFilePiece, WriteStreamPiece,
                             &streamed, StreamProgress, level};
    int64_t stream_length = 0;
    ChunkedDeflateResult done = DeflateChunked(&job, &stream_length);
    fclose(file);
    if (done == kChunkedDeflateDone && !FlushFile(archive)) {
        streamed.write_reason = ArchiveWriteReason();
        done = kChunkedDeflateWriteFailed;
    }
    if (done != kChunkedDeflateDone) {
        if (done == kChunkedDeflateReadFailed)
            loaded->reason = streamed.read_reason;
        else if (done == kChunkedDeflateWriteFailed)
            loaded->reason = streamed.write_reason;
        else
            loaded->reason = "out of memory";
        // Part of the stream may have been appended: later entries go where this one began.
        SeekTo(archive, archive_position);
        return streamed.too_large ? kEntryTooLarge : 0;
    }
    loaded->stored_length = (size_t)stream_length;
    if (hashes)
        hashes->hashed = 1;
    return 1;
}

static void CopyProgress(void* context, int64_t done)
{
    ProgressEntryBytes(done, static_cast<const LoadedEntry*>(context)->length);
}

// Appends a stored entry's file at archive_position, copying it from the file; fills
// loaded->length and stored_length. 1, 0 or kEntryTooLarge.
static int AppendFile(const Entry* entry, FILE* archive, long long archive_position, long long limit,
                      LoadedEntry* loaded)
{
    FILE* file = OpenEntryFile(entry, limit, loaded);
    if (!file)
        return loaded->result;
    int result = 1;
    int source_failed = 0;
    if (archive_position + loaded->length > limit) {
        result = kEntryTooLarge;
    } else if (!CopyAtInPieces(file, 0, archive, loaded->length, CopyProgress, loaded, &source_failed)) {
        // The file's own read failing is its reason; a failed write is the archive's.
        loaded->reason = source_failed ? LastSystemError() : ArchiveWriteReason();
        // Part of the file may have been appended: later entries go where this one began.
        SeekTo(archive, archive_position);
        result = 0;
    }
    fclose(file);
    loaded->stored_length = (size_t)loaded->length;
    return result;
}

// Appends an entry at archive_position and fills its ofs, sz and szc: a compressed
// entry from the stream its worker made, a stored one from its file. Frees the entry's
// buffers; a file too large to hold whole is streamed in pieces compressed on `threads`
// workers; a large one whose old stream is reused is copied from the old archive. 1, 0 or
// kEntryTooLarge.
static int StoreEntryData(Entry* entry, FILE* archive, long long archive_position, long long limit, int threads,
                          int level, LoadedEntry* loaded, PackReuse* reuse, int32_t index)
{
    entry->ofs = (int32_t)archive_position;
    int result;
    if (loaded->deferred && loaded->reused) {
        int64_t stored = 0;
        result = CopyReusedEntry(reuse, index, archive, archive_position, limit, &stored, &loaded->reason);
        loaded->stored_length = (size_t)stored;
        if (result == 0)
            SeekTo(archive, archive_position);
    } else if (loaded->deferred && !EntryIsCompressed(entry))
        result = AppendFile(entry, archive, archive_position, limit, loaded);
    else if (loaded->deferred)
        result = AppendStreamedFile(entry, archive, archive_position, limit, threads, level, loaded,
                                    HashesOf(reuse, index));
    else if (loaded->result == 1 && loaded->length > 0) {
        result = AppendStream(archive, archive_position, limit, loaded);
        if (!result)
            loaded->reason = ArchiveWriteReason();
    } else
        result = loaded->result;
    if (result == 1 && loaded->length > 0) {
        entry->sz = (int32_t)loaded->length;
        entry->szc = (int32_t)loaded->stored_length;
    }
    FreeLoadedEntry(loaded);
    return result;
}

// The FAT image of the table; *size receives its length. Null when out of memory.
static uint8_t* BuildFat(const EntryTable* table, long long* size)
{
    long long total = 0;
    for (int32_t i = 0; i < table->count; i++)
        total += FatRecordSize(table->entries[i].name);
    *size = total;
    if (total > kMaxArchiveBytes)
        return nullptr;
    uint8_t* fat = (uint8_t*)malloc(total ? (size_t)total : 1);
    if (!fat)
        return nullptr;
    uint8_t* p = fat;
    for (int32_t i = 0; i < table->count; i++)
        p += EncodeFatRecord(&table->entries[i], p);
    if (p - fat != total) {
        free(fat);
        return nullptr;
    }
    return fat;
}

// Writes the finished header over the placeholder at the start of the archive.
static int WriteHeaderAt0(const ArchiveHeader* header, FILE* archive)
{
    uint8_t image[kHeaderSizeV2];
    EncodeHeader(header, image);
    return SeekTo(archive, 0) && WriteAll(archive, image, sizeof image);
}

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
};

// Tells the report the bytes of the entry whose step comes next.
static void StepBytes(const PackWriter* writer, int32_t index)
{
    if (!writer->sizes.empty())
        ProgressBytesStep(writer->sizes[(size_t)index]);
}

// Looks at every file's size, for a report that shows progress by bytes: one open each,
// which a pack without such a report never spends. A file that cannot be opened counts 0
// (its entry fails in its turn). Returns the sum.
static long long MeasureFiles(const EntryTable* table, const ScanContext* scan, const PackReuse* reuse,
                              std::vector<int64_t>* sizes)
{
    sizes->assign((size_t)table->count, 0);
    long long total = 0;
    for (int32_t i = 0; i < table->count; i++) {
        if (scan->problems.count(i))
            continue;
        const Entry* entry = &table->entries[i];
        int64_t length = 0;
        if (IsKeptEntry(reuse, i, &length)) {
            (*sizes)[(size_t)i] = length;
            total += length;
            continue;
        }
        std::string reason;
        FILE* file = OpenSourceFile(entry->path ? entry->path : entry->name, &length, &reason);
        if (!file)
            continue;
        fclose(file);
        (*sizes)[(size_t)i] = length > 0 ? length : 0;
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

static void LoadEntry(OrderedWork* work, int32_t index, PackWriter* writer)
{
    const Entry* entry = &writer->run->table->entries[index];
    LoadedEntry* loaded = &writer->loaded[(size_t)index];
    if (ProblemOf(writer, index))
        return;  // a problem entry is never read
    // An entry an edit keeps is copied from the old archive by the writer.
    if (IsKeptEntry(writer->run->reuse, index, &loaded->length)) {
        loaded->result = 1;
        loaded->deferred = 1;
        loaded->reused = 1;
        return;
    }
    int compressed = EntryIsCompressed(entry);
    try {
        FILE* file = OpenEntryFile(entry, RunMaxArchiveBytes(writer->run), loaded);
        if (!file)
            return;
        // A file too large to hold is left to the writer, which opens it again in its turn:
        // a compressed one to stream in pieces on every worker, a stored one to copy.
        long long hold_limit = compressed ? RunWholeFileBytes(writer->run) : kReadAheadStoredBytes;
        if (WorkStopped(work) || loaded->length > hold_limit) {
            if (writer->run->reuse && compressed && !WorkStopped(work))
                loaded->reused = ReuseLargeEntry(writer->run->reuse, index, file, loaded->length, writer->threads);
            fclose(file);
            loaded->deferred = 1;
            return;
        }
        loaded->budget = compressed ? CompressBudget(loaded->length) : loaded->length;
        AcquireBudget(work, index, loaded->budget);
        if (!compressed) {
            LoadStoredFile(file, loaded);
            return;
        }
        CompressEntryFile(file, loaded, writer->run->reuse, index, RunCompressionLevel(writer->run));
        // Only the stream waits for the writer: give the rest of the budget back now.
        long long kept = loaded->packed ? (long long)loaded->stored_length : 0;
        ReleaseBudget(work, loaded->budget - kept);
        loaded->budget = kept;
    } catch (const std::bad_alloc&) {
        loaded->result = 0;
        loaded->reason = "out of memory";
        // A stored file needs no memory of ours in the writer's copy: it may still go in.
        loaded->deferred = !compressed;
    }
}

static void ProduceEntry(OrderedWork* work, int32_t index, void* context)
{
    PackWriter* writer = (PackWriter*)context;
    LoadEntry(work, index, writer);
    // A file the writer copies or streams itself, and one that failed, wait for it
    // without memory: workers may go on past them.
    if (!writer->loaded[(size_t)index].packed)
        LeaveWindow(work, index);
}

// Tells the console why an entry failed: the scan's verdict, or the reason its file could
// not be read or its data written.
static void ReportEntryFailure(const PackWriter* writer, const Entry* entry, int32_t index,
                               const LoadedEntry* loaded)
{
    const char* path = entry->path ? entry->path : entry->name;
    const ScanProblem* problem = ProblemOf(writer, index);
    if (problem)
        ReportProblem(problem->what.c_str(), path, problem->reason.c_str());
    else
        ReportProblem("cannot pack", path, loaded->reason.empty() ? nullptr : loaded->reason.c_str());
}

// Writes one entry in table order with its log line and progress step. Returns 0 after a
// too-large entry, which stops the pack at once.
static int ConsumeEntry(OrderedWork* work, int32_t index, void* context)
{
    PackWriter* writer = (PackWriter*)context;
    Entry* entry = &writer->run->table->entries[index];
    LoadedEntry* loaded = &writer->loaded[(size_t)index];
    long long budget = loaded->budget;
    LogAppend(entry->name);
    LogAppend("  .....  ");
    int result = 0;
    if (!ProblemOf(writer, index))
        result = StoreEntryData(entry, writer->archive, writer->archive_length, RunMaxArchiveBytes(writer->run),
                                writer->threads, RunCompressionLevel(writer->run), loaded, writer->run->reuse, index);
    ReleaseBudget(work, budget);
    if (result == kEntryTooLarge) {
        LogAppend("FAILED\r\n");
        LogTooLarge(entry->name);
        StepBytes(writer, index);
        ProgressStep();
        return 0;
    }
    if (result == 1) {
        if (EntryIsCompressed(entry)) {
            LogFormat("ok %lld%%", EntryPercent(entry->sz, entry->szc));
            LogFormat("       [ ofs=%i sz=%i szc=%i ]", entry->ofs, entry->sz, entry->szc);
        } else {
            LogAppend("ok");
            LogFormat("       [ ofs=%i sz=%i szc=NA ]", entry->ofs, entry->sz);
        }
        LogAppend("\r\n");
        writer->total_unpacked += entry->sz;
        writer->total_stored += entry->szc;
        writer->archive_length += entry->szc;
    } else {
        writer->errors++;
        LogAppend("FAILED\r\n");
        ReportEntryFailure(writer, entry, index, loaded);
    }
    StepBytes(writer, index);
    ProgressStep();
    return 1;
}

// Every entry's data, compressed on worker threads and appended in table order. Returns
// 0 when a too-large entry stopped the pack.
static int WriteAllEntries(PackWriter* writer)
{
    writer->loaded.resize((size_t)writer->run->table->count);
    for (LoadedEntry& loaded : writer->loaded)
        ResetLoadedEntry(&loaded);
    OrderedJob job = {};
    job.count = writer->run->table->count;
    job.threads = writer->threads;
    job.budget_bytes = kPackBudgetBytes;
    job.produce = ProduceEntry;
    job.consume = ConsumeEntry;
    job.context = writer;
    job.claim_ahead = kPackClaimAhead + 4 * writer->threads;
    // The large compressed files start ahead of the writer, within the budget.
    EarlyEntries early;
    FindEarlyEntries(writer->run, writer->scan, writer->threads, &early);
    job.early = &early.job;
    int completed = RunOrderedJob(&job);
    // Entries read ahead of a stop are never written.
    for (LoadedEntry& loaded : writer->loaded)
        FreeLoadedEntry(&loaded);
    return completed;
}

// The FAT behind the data, its fields in the header. Returns 1, or 0 after logging why not.
static int WriteFat(EngineRun* run, FILE* archive, long long archive_length, const char* output_path)
{
    ArchiveHeader* header = run->header;
    header->fat_offset = (int32_t)archive_length;
    long long fat_size = 0;
    uint8_t* fat = BuildFat(run->table, &fat_size);
    if (!fat) {
        LogAppend("ERROR: unexpected error #1.\r\n");
        return 0;
    }
    header->fat_size = (int32_t)fat_size;
    size_t capacity = CompressBound((size_t)fat_size);
    uint8_t* packed = (uint8_t*)malloc(capacity);
    size_t packed_length = 0;
    if (!packed ||
        !CompressBlockAtLevel(RunCompressionLevel(run), fat, (size_t)fat_size, packed, capacity, &packed_length)) {
        LogAppend("ERROR: can not compress FAT.\r\n");
        free(packed);
        free(fat);
        return 0;
    }
    free(fat);
    if (archive_length + (long long)packed_length > RunMaxArchiveBytes(run)) {
        LogTooLarge(output_path);
        free(packed);
        return 0;
    }
    header->fat_packed_size = (int32_t)packed_length;
    header->fat_checksum = FatChecksum(packed, packed_length);
    header->protection_word = ProtectionWordFromHash(header, run->request.password_hash);
    int written = WriteAll(archive, packed, packed_length);
    free(packed);
    if (!written) {
        ReportProblem("cannot write archive", output_path, LastSystemError().c_str());
        LogAppend("ERROR: error writing FAT.\r\n");
        return 0;
    }
    return 1;
}

// Where the archive may be written: a missing path or a regular file (which the finished
// archive replaces), at the output path or where its links lead (target). Anything else (a
// folder, a FIFO, a device, standard output) would receive a broken archive, and a file that
// another program holds open (a running game) could not be replaced at the end, so both are
// refused before anything is read.
static int OutputIsWritable(const char* output_path, const std::string& target)
{
    PathKind kind = KindOfPath(target.c_str());
    if (kind == kPathFile && FileIsHeldOpen(target.c_str())) {
        ReportProblem("cannot create archive", output_path, "used by another process");
        return 0;
    }
    if (kind == kPathMissing || kind == kPathFile)
        return 1;
    ReportProblem("cannot create archive", output_path,
                  kind == kPathFolder ? "it is a folder" : "it is not a regular file");
    return 0;
}

// Moves a finished archive that could not replace the output to a free name beside it
// ("game.new.pak", then "game.new2.pak", ...), where no later pack takes it in; *kept
// receives its absolute path. 0 when no such name could be had (the holder then removes it).
static int KeepBesideOutput(TempFileHolder* temp, const char* output_path, std::string* kept)
{
    std::string base = output_path;
    if (base.size() > 4 && EqualsIgnoreAsciiCase(base.c_str() + base.size() - 4, ".pak"))
        base.resize(base.size() - 4);
    for (int n = 1; n < 100; n++) {
        std::string candidate = base + ".new" + (n > 1 ? std::to_string(n) : std::string()) + ".pak";
        if (KindOfPath(candidate.c_str()) != kPathMissing ||
            !RenameWithoutReplacing(temp->path.c_str(), candidate.c_str()))
            continue;
        ForgetTempFile(temp->path);
        temp->path.clear();
        *kept = AbsolutePath(candidate);
        return 1;
    }
    return 0;
}

// Moves the finished archive over the output (target: where the output's links lead). When
// another program took it meanwhile, the archive is kept beside it and the run records where.
static int ReplaceOutput(EngineRun* run, TempFileHolder* temp, const char* output_path, const std::string& target)
{
    if (temp->Commit(target.c_str()))
        return 1;
    // The host's own reason for a held file is often only "access denied".
    std::string reason = LastSystemError();
    int held = FileIsHeldOpen(target.c_str());
    ReportProblem("cannot replace archive", output_path, held ? "used by another process" : reason.c_str());
    if (held && KeepBesideOutput(temp, output_path, &run->kept_archive)) {
        LogAppend("ERROR: output file in use by another process, not replaced: ");
        LogAppend(output_path);
        LogAppend("; the new archive is ");
        LogAppend(run->kept_archive.c_str());
        LogAppend("\r\n");
        return 0;
    }
    LogAppend("ERROR: can't create output file.\r\n");
    return 0;
}

// Scans the folder into the run's table, leaving out the archive this pack replaces (it
// may sit inside the folder); *target receives where the output's links lead, the file the
// pack replaces. Returns the number of entries, or 0 after logging why there are none.
static int32_t ScanFolderToPack(EngineRun* run, const char* folder_name, const char* output_path,
                                ScanContext* scan, std::string* target)
{
    ScanForRun(scan, run);
    if (!SkipOutputInScan(scan, output_path, target)) {
        ReportProblem("cannot create archive", output_path, LastSystemError().c_str());
        LogAppend("ERROR: can't create output file.\r\n");
        return 0;
    }
    // An edit of an archive filled the table itself.
    if (run->reuse && run->reuse->edit)
        return run->table->count;
    std::string root = std::string(folder_name ? folder_name : "") + "\\";
    int collected = CollectEntries(root.c_str(), scan);
    run->exclude_hits = scan->exclude_hits;
    if (!collected) {
        if (scan->stopped.empty())
            LogAppend("ERROR: out of memory while scanning the input folder.\r\n");
        else
            LogAppend(("ERROR: " + scan->stopped + ".\r\n").c_str());
        return 0;
    }
    if (run->table->count == 0)
        LogAppend("ERROR: no input files found.\r\n");
    return run->table->count;
}

// Creates the archive under a temporary name beside target and writes the placeholder
// header: the archive is moved over the output only when complete, so a failed or
// interrupted pack leaves an earlier archive as it was. 1, or 0 after logging why not.
static int StartArchiveBeside(const ArchiveHeader* header, const char* output_path, const std::string& target,
                              TempFileHolder* temp)
{
    std::string reason;
    if (OutputIsWritable(output_path, target))
        temp->file = CreateTempBeside(target, &temp->path, &reason);
    if (!temp->file) {
        if (!reason.empty())
            ReportProblem("cannot create archive", target.c_str(), reason.c_str());
        LogAppend("ERROR: can't create output file.\r\n");
        return 0;
    }
    // The archive it replaces keeps its permissions, group and owner.
    KeepModeAndOwnerOf(target.c_str(), temp->file);
    uint8_t image[kHeaderSizeV2];
    EncodeHeader(header, image);
    if (!WriteAll(temp->file, image, sizeof image)) {
        ReportProblem("cannot write archive", output_path, LastSystemError().c_str());
        LogAppend("ERROR: can't write output file: ");
        LogAppend(output_path);
        LogAppend("\r\n");
        return 0;
    }
    return 1;
}

// Appends every entry's data behind the header and logs the statistics. *archive_length
// receives where the data ends. 1 when every entry went in, else 0 (logged).
static int PackEntries(EngineRun* run, const ScanContext* scan, FILE* archive, long long* archive_length)
{
    LogAppend("\r\n");
    PackWriter writer;
    writer.run = run;
    writer.archive = archive;
    writer.archive_length = kHeaderSizeV2;
    writer.errors = 0;
    writer.total_unpacked = 0;
    writer.total_stored = 0;
    writer.threads = RunThreadCount(run);
    writer.scan = scan;
    ProgressBegin((unsigned)run->table->count);
    if (ProgressTakesBytes())
        ProgressBytesBegin(MeasureFiles(run->table, scan, run->reuse, &writer.sizes));
    if (!WriteAllEntries(&writer))
        return 0;

    LogFormat("\r\ndone: %i files\r\n", run->header->file_count);
    LogFormat("reduced to: %lld%%\r\n", TotalPercent(writer.total_unpacked, writer.total_stored));
    LogFormat("size: %lld (%.02fMB)  >  %lld (%.02fMB)\r\n", writer.total_unpacked,
              Megabytes(writer.total_unpacked), writer.total_stored, Megabytes(writer.total_stored));
    if (run->reuse)
        EndReuseReading(run->reuse, run);
    if (writer.errors) {
        LogFormat("\r\n%i errors found!\r\n", writer.errors);
        return 0;
    }
    *archive_length = writer.archive_length;
    return 1;
}

// Appends the FAT, writes the finished header over the placeholder and moves the archive
// over the output. 1, or 0 after logging why not.
static int FinishArchive(EngineRun* run, TempFileHolder* temp, long long archive_length, const char* output_path,
                         const std::string& target)
{
    if (!WriteFat(run, temp->file, archive_length, output_path))
        return 0;
    if (!WriteHeaderAt0(run->header, temp->file) || !temp->Close()) {
        ReportProblem("cannot write archive", output_path, LastSystemError().c_str());
        LogAppend("ERROR: unexpected error #2.\r\n");
        return 0;
    }
    return ReplaceOutput(run, temp, output_path, target);
}

static int PackRunClaimed(EngineRun* run, const char* folder_name, const char* output_path,
                          const char* no_compress_text)
{
    TableRelease release = {run->table};
    BuildNoCompressListInto(run->no_compress, no_compress_text);
    StartPackHeader(run->header, 0);
    ScanContext scan;
    std::string target;
    int32_t count = ScanFolderToPack(run, folder_name, output_path, &scan, &target);
    if (count == 0)
        return 0;
    run->header->file_count = count;
    TempFileHolder temp;
    long long archive_length = 0;
    // A pack that keeps the update cache finds what the old archive can give, once the
    // output is known to be free to replace.
    if (!StartArchiveBeside(run->header, output_path, target, &temp) ||
        (run->reuse && !BeginReuse(run->reuse, run, target)) ||
        !PackEntries(run, &scan, temp.file, &archive_length) ||
        !FinishArchive(run, &temp, archive_length, output_path, target))
        return 0;
    if (run->reuse)
        SaveReuseCache(run->reuse, run);
    if (run->request.has_password)
        LogAppend("\r\nThe game archive is protected by a password.\r\n");
    LogAppend("\r\nPack successful!\r\n");
    return 1;
}

int PackFolderRun(EngineRun* run, const char* folder_name, const char* output_path, const char* no_compress_text)
{
    // Containers and strings can run out of memory anywhere: the pack then fails with a
    // line of its own, and every holder releases what it took.
    try {
        return PackRunClaimed(run, folder_name, output_path, no_compress_text);
    } catch (const std::bad_alloc&) {
        LogAppend("ERROR: out of memory.\r\n");
    } catch (const std::system_error&) {
        LogAppend("ERROR: can't start worker threads.\r\n");
    }
    return 0;
}

// Where the last PackFolder kept its archive beside the output (see PackKeptArchive).
static std::string g_kept_archive;

std::string PackKeptArchive()
{
    return g_kept_archive;
}

int PackFolderWith(const EngineRequest* request, const char* folder_name, const char* output_path,
                   const char* no_compress_text, std::vector<int>* exclude_hits, PackReuse* reuse)
{
    g_kept_archive.clear();
    if (exclude_hits)
        exclude_hits->assign(request->excludes.size(), 0);
    if (!ClaimEntryTable("BUG#1\r\n"))
        return 0;
    EngineRun run = ProcessRun();
    run.request = *request;
    run.reuse = reuse;
    int result = PackFolderRun(&run, folder_name, output_path, no_compress_text);
    g_kept_archive.swap(run.kept_archive);
    if (exclude_hits && run.exclude_hits.size() == request->excludes.size())
        exclude_hits->swap(run.exclude_hits);
    return result;
}

int PackFolder(const char* folder_name, const char* output_path, const char* no_compress_text,
               const char* password)
{
    EngineRequest request;
    SetRequestPassword(&request, password);
    return PackFolderWith(&request, folder_name, output_path, no_compress_text, nullptr);
}
