// Writing a pack's archive: entries appended behind the header, the FAT, the header.
#include "engine/packing/archive_writer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "engine/compression/chunked_deflate.h"
#include "engine/compression/deflate_codec.h"
#include "engine/format/byte_buffer.h"
#include "engine/packing/engine_run.h"
#include "engine/packing/entry_reuse.h"
#include "engine/packing/pack_figures.h"
#include "engine/platform/file_system.h"
#include "engine/platform/temp_files.h"
#include "engine/workers/entry_progress.h"
#include "report/report.h"

// Writes all bytes and flushes them, so a full disk shows at the entry that hit it.
static int WriteAll(FILE* archive, const void* data, size_t length)
{
    return WriteBytes(archive, data, length) && FlushFile(archive);
}

// An entry's reason when writing the archive failed, not reading its file: the message
// names the entry's file, so the reason says which file failed.
static std::string ArchiveWriteReason()
{
    return "cannot write the archive: " + LastSystemError();
}

int WritePlaceholderHeader(const ArchiveHeader* header, FILE* archive, const char* output_path,
                           const ReportSink* sink)
{
    uint8_t image[kHeaderSizeV2];
    EncodeHeader(header, image);
    if (WriteAll(archive, image, sizeof image))
        return 1;
    ReportProblem(sink, "cannot write archive", output_path, LastSystemError().c_str());
    LogAppend(sink, "ERROR: can't write output file: ");
    LogAppend(sink, output_path);
    LogAppend(sink, "\r\n");
    return 0;
}

// Appends the bytes a worker held (a zlib stream or a small stored file). 1, 0 or
// kEntryTooLarge.
static int AppendHeld(FILE* archive, long long archive_position, long long limit, LoadedEntry* loaded)
{
    if (archive_position + (long long)loaded->stored_length > limit)
        return kEntryTooLarge;
    if (WriteAll(archive, loaded->packed.bytes, loaded->stored_length))
        return 1;
    loaded->reason = ArchiveWriteReason();
    return 0;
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
    const ReportSink* sink;    // where its progress goes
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
    const ReportSink* sink = streamed->sink;
    if (input_done - streamed->reported < kEntryProgressBytes && input_done < streamed->length) {
        ReportAlive(sink);
        return;
    }
    streamed->reported = input_done;
    ProgressEntryBytes(sink, input_done, streamed->length);
}

// Appends a compressed entry too large to hold whole as one zlib stream whose pieces are
// compressed on `threads` workers, reading the file and writing the archive through
// fixed buffers. Fills loaded->length and stored_length, and hashes (when not null).
// 1, 0 or kEntryTooLarge.
static int AppendStreamedFile(const Entry* entry, FILE* archive, long long archive_position, long long limit,
                              int threads, int level, LoadedEntry* loaded, EntryHashes* hashes,
                              const ReportSink* sink)
{
    FILE* file = OpenEntryFile(entry, limit, loaded);
    if (!file)
        return loaded->result;
    StreamedFile streamed = {file, archive, limit, archive_position, loaded->length, 0, 0, hashes, sink,
                             std::string(), std::string()};
    ChunkedDeflateJob job = {loaded->length, threads, kStreamBudgetBytes, 0, ReadFilePiece, WriteStreamPiece,
                             &streamed, StreamProgress, level, sink};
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

// A stored file being copied into the archive, for its progress.
struct CopiedFile {
    int64_t length;
    const ReportSink* sink;
};

static void CopyProgress(void* context, int64_t done)
{
    const CopiedFile* copied = static_cast<const CopiedFile*>(context);
    ProgressEntryBytes(copied->sink, done, copied->length);
}

// Appends a stored entry's file at archive_position, copying it from the file; fills
// loaded->length and stored_length. 1, 0 or kEntryTooLarge.
static int AppendFile(const Entry* entry, FILE* archive, long long archive_position, long long limit,
                      LoadedEntry* loaded, const ReportSink* sink)
{
    FILE* file = OpenEntryFile(entry, limit, loaded);
    if (!file)
        return loaded->result;
    int result = 1;
    int source_failed = 0;
    CopiedFile copied = {loaded->length, sink};
    if (archive_position + loaded->length > limit) {
        result = kEntryTooLarge;
    } else if (!CopyAtInPieces(file, 0, archive, loaded->length, CopyProgress, &copied, &source_failed)) {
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

// Appends the old archive's stream of the entry (kept by an edit, or a large file whose
// content it is). 1, 0 or kEntryTooLarge.
static int AppendOldStream(FILE* archive, long long archive_position, long long limit, LoadedEntry* loaded,
                           PackReuse* reuse, int32_t index)
{
    int64_t stored = 0;
    int result = CopyReusedEntry(reuse, index, archive, archive_position, limit, &stored, &loaded->reason);
    loaded->stored_length = (size_t)stored;
    if (result == 0)
        SeekTo(archive, archive_position);
    return result;
}

int AppendEntry(Entry* entry, FILE* archive, long long archive_position, long long limit, int threads, int level,
                LoadedEntry* loaded, PackReuse* reuse, int32_t index, const ReportSink* sink)
{
    entry->ofs = (int32_t)archive_position;
    int result = loaded->result;
    switch (loaded->append) {
    case kAppendResult:
        break;
    case kAppendHeld:
        result = AppendHeld(archive, archive_position, limit, loaded);
        break;
    case kAppendFile:
        result = AppendFile(entry, archive, archive_position, limit, loaded, sink);
        break;
    case kAppendStreamed:
        result = AppendStreamedFile(entry, archive, archive_position, limit, threads, level, loaded,
                                    HashesOf(reuse, index), sink);
        break;
    case kAppendOldStream:
        result = AppendOldStream(archive, archive_position, limit, loaded, reuse, index);
        break;
    }
    if (result == 1 && loaded->length > 0) {
        entry->sz = (int32_t)loaded->length;
        entry->szc = (int32_t)loaded->stored_length;
    }
    loaded->packed.Reset();
    return result;
}

// The FAT image of the table; *size receives its length. Holds nothing when out of memory.
static ByteBuffer BuildFat(const EntryTable* table, long long* size)
{
    long long total = 0;
    for (int32_t i = 0; i < table->count; i++)
        total += FatRecordSize(table->entries[i].name);
    *size = total;
    if (total > kMaxArchiveBytes)
        return ByteBuffer();
    ByteBuffer fat((size_t)total);
    if (!fat.bytes)
        return fat;
    uint8_t* p = fat.bytes;
    for (int32_t i = 0; i < table->count; i++)
        p += EncodeFatRecord(&table->entries[i], p);
    if (p - fat.bytes != total)
        fat.Reset();
    return fat;
}

// The FAT behind the data, its fields in the header. Returns 1, or 0 after logging why not.
static int WriteFat(EngineRun* run, FILE* archive, long long archive_length, const char* output_path)
{
    const ReportSink* sink = run->request.sink;
    ArchiveHeader* header = run->header;
    header->fat_offset = (int32_t)archive_length;
    long long fat_size = 0;
    ByteBuffer fat = BuildFat(run->table, &fat_size);
    if (!fat.bytes) {
        LogAppend(sink, "ERROR: unexpected error #1.\r\n");
        return 0;
    }
    header->fat_size = (int32_t)fat_size;
    size_t capacity = CompressBound((size_t)fat_size);
    ByteBuffer packed(capacity);
    size_t packed_length = 0;
    if (!packed.bytes ||
        !CompressBlockAtLevel(RunCompressionLevel(run), fat.bytes, (size_t)fat_size, packed.bytes, capacity,
                              &packed_length)) {
        LogAppend(sink, "ERROR: can not compress FAT.\r\n");
        return 0;
    }
    fat.Reset();
    if (archive_length + (long long)packed_length > RunMaxArchiveBytes(run)) {
        LogTooLarge(sink, output_path);
        return 0;
    }
    header->fat_packed_size = (int32_t)packed_length;
    header->fat_checksum = FatChecksum(packed.bytes, packed_length);
    header->protection_word = ProtectionWordFromHash(header, run->request.password_hash);
    if (!WriteAll(archive, packed.bytes, packed_length)) {
        ReportProblem(sink, "cannot write archive", output_path, LastSystemError().c_str());
        LogAppend(sink, "ERROR: error writing FAT.\r\n");
        return 0;
    }
    return 1;
}

// Writes the finished header over the placeholder at the start of the archive.
static int WriteHeaderAt0(const ArchiveHeader* header, FILE* archive)
{
    uint8_t image[kHeaderSizeV2];
    EncodeHeader(header, image);
    return SeekTo(archive, 0) && WriteAll(archive, image, sizeof image);
}

// Closes the finished archive, its data put on the disk first, on a thread of its own while
// this one tells the report it is alive: a window on this thread keeps answering through the
// second or more that the flush of a large archive may take. 1, or 0 with the system's reason.
static int CloseArchiveAlive(TempFileHolder* temp, const ReportSink* sink, std::string* reason)
{
    struct Closing {
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
        int closed = 0;
        std::string reason;
    } closing;
    auto close = [temp, &closing] {
        int closed = temp->Close();
        std::string why = closed ? std::string() : LastSystemError();
        std::lock_guard<std::mutex> hold(closing.lock);
        closing.closed = closed;
        closing.reason = why;
        closing.done = true;
        closing.ended.notify_one();
    };
    std::thread closer;
    try {
        closer = std::thread(close);
    } catch (const std::system_error&) {
        close();  // no thread to be had: close here
    }
    std::unique_lock<std::mutex> hold(closing.lock);
    while (!closing.done) {
        if (closing.ended.wait_for(hold, std::chrono::milliseconds(kReportAliveMilliseconds)) ==
            std::cv_status::timeout) {
            hold.unlock();
            ReportAlive(sink);
            hold.lock();
        }
    }
    hold.unlock();
    if (closer.joinable())
        closer.join();
    *reason = closing.reason;
    return closing.closed;
}

int FinishArchiveFile(EngineRun* run, TempFileHolder* temp, long long archive_length, const char* output_path)
{
    const ReportSink* sink = run->request.sink;
    if (!WriteFat(run, temp->file, archive_length, output_path))
        return 0;
    std::string reason;
    if (!WriteHeaderAt0(run->header, temp->file)) {
        ReportProblem(sink, "cannot write archive", output_path, LastSystemError().c_str());
        LogAppend(sink, "ERROR: unexpected error #2.\r\n");
        return 0;
    }
    if (!CloseArchiveAlive(temp, sink, &reason)) {
        ReportProblem(sink, "cannot write archive", output_path, reason.c_str());
        LogAppend(sink, "ERROR: unexpected error #2.\r\n");
        return 0;
    }
    return 1;
}
