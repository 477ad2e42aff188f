// The pack's workers: reading each entry's file, and compressing it, ahead of the writer.
#include "engine/packing/entry_loader.h"

#include <new>

#include "engine/compression/deflate_codec.h"
#include "engine/compression/parallel_block.h"
#include "engine/packing/engine_run.h"
#include "engine/packing/entry_reuse.h"
#include "engine/platform/file_stamp.h"
#include "engine/platform/file_system.h"
#include "engine/workers/ordered_work.h"

void ResetLoadedEntry(LoadedEntry* loaded)
{
    loaded->result = 0;
    loaded->append = kAppendResult;
    loaded->length = 0;
    loaded->packed.Reset();
    loaded->stored_length = 0;
    loaded->budget = 0;
    loaded->reason.clear();
}

FILE* OpenEntryFile(const Entry* entry, long long limit, LoadedEntry* loaded)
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

// Room for a held file's stream: one call's, or its pieces' for a large file.
static size_t HeldStreamBound(size_t length)
{
    return length > kParallelBlockMinBytes ? ParallelBlockBound(length) : CompressBound(length);
}

long long CompressBudget(int64_t length)
{
    return length + (long long)HeldStreamBound((size_t)length);
}

// A held file's stream: compressed in one call, or, when it is large, in pieces on the
// run's workers (the pack's longest single job otherwise).
static int CompressHeld(int level, int threads, const uint8_t* in, size_t length, uint8_t* out, size_t capacity,
                        size_t* out_length)
{
    if (length > kParallelBlockMinBytes)
        return CompressParallelBlock(level, in, length, threads, out, capacity, out_length);
    return CompressBlockAtLevel(level, in, length, out, capacity, out_length);
}

// Reads the whole open file into data and closes the file. 0, with the reason, when it
// cannot.
static int ReadEntryFile(FILE* file, LoadedEntry* loaded, ByteBuffer* data)
{
    size_t length = (size_t)loaded->length;
    *data = ByteBuffer(length);
    if (!data->bytes) {
        loaded->reason = "out of memory";
    } else if (ReadBytes(file, data->bytes, length) != length) {
        loaded->reason = ShortReadReason("the file became shorter while it was read");
        data->Reset();
    }
    fclose(file);
    return data->bytes != nullptr;
}

// Reads a small stored file whole for the writer; closes the file.
static void LoadStoredFile(FILE* file, LoadedEntry* loaded)
{
    if (ReadEntryFile(file, loaded, &loaded->packed)) {
        loaded->stored_length = (size_t)loaded->length;
        loaded->result = 1;
        loaded->append = kAppendHeld;
    }
}

// Reads the whole open file and compresses it, or takes the old archive's stream of the
// same content when the pack keeps the update cache (reuse not null); closes the file.
static void CompressEntryFile(FILE* file, LoadedEntry* loaded, PackReuse* reuse, int32_t index, int level,
                              int threads)
{
    size_t length = (size_t)loaded->length;
    ByteBuffer data;
    if (!ReadEntryFile(file, loaded, &data))
        return;
    size_t capacity = HeldStreamBound(length);
    if (reuse && ReuseHeldEntry(reuse, index, data.bytes, length, capacity, &loaded->packed, &loaded->stored_length)) {
        loaded->result = 1;
        loaded->append = kAppendHeld;
        return;
    }
    loaded->packed = ByteBuffer(capacity);
    if (loaded->packed.bytes &&
        CompressHeld(level, threads, data.bytes, length, loaded->packed.bytes, capacity, &loaded->stored_length)) {
        loaded->result = 1;
        loaded->append = kAppendHeld;
        if (reuse)
            NoteHeldStream(reuse, index, loaded->packed.bytes, loaded->stored_length);
    } else {
        loaded->reason = loaded->packed.bytes ? "out of memory for the compressor" : "out of memory";
        loaded->packed.Reset();
    }
}

// What the writer does with a file too large to hold: a compressed one is streamed in
// pieces on every worker (or its old stream copied, when it is that content), a stored one
// copied. Closes the file.
static void LeaveToWriter(OrderedWork* work, const EngineRun* run, int32_t index, int threads, FILE* file,
                          int compressed, LoadedEntry* loaded)
{
    loaded->append = compressed ? kAppendStreamed : kAppendFile;
    if (compressed && !WorkStopped(work) && SourceOf(run->reuse, index) == kSourceOldStream &&
        ReuseLargeEntry(run->reuse, index, file, loaded->length, threads))
        loaded->append = kAppendOldStream;
    fclose(file);
}

// A file's entry: read whole and compressed or held, or left to the writer.
static void LoadFile(OrderedWork* work, const EngineRun* run, int32_t index, int threads, LoadedEntry* loaded)
{
    const Entry* entry = &run->table->entries[index];
    int compressed = EntryIsCompressed(entry);
    try {
        FILE* file = OpenEntryFile(entry, RunMaxArchiveBytes(run), loaded);
        if (!file)
            return;
        // The stat record is taken before a byte is read: a change after it shows in it.
        if (EntryHashes* hashes = HashesOf(run->reuse, index))
            hashes->stamped = StampOfFile(file, &hashes->stamp);
        // A file too large to hold is left to the writer, which opens it again in its turn.
        long long hold_limit = compressed ? RunWholeFileBytes(run) : kReadAheadStoredBytes;
        if (WorkStopped(work) || loaded->length > hold_limit) {
            LeaveToWriter(work, run, index, threads, file, compressed, loaded);
            return;
        }
        loaded->budget = compressed ? CompressBudget(loaded->length) : loaded->length;
        AcquireBudget(work, index, loaded->budget);
        if (!compressed) {
            LoadStoredFile(file, loaded);
            return;
        }
        CompressEntryFile(file, loaded, run->reuse, index, RunCompressionLevel(run), threads);
        // Only the stream waits for the writer: give the rest of the budget back now.
        long long kept = loaded->packed.bytes ? (long long)loaded->stored_length : 0;
        ReleaseBudget(work, loaded->budget - kept);
        loaded->budget = kept;
    } catch (const std::bad_alloc&) {
        loaded->result = 0;
        loaded->reason = "out of memory";
        // A stored file needs no memory of ours in the writer's copy: it may still go in.
        loaded->append = compressed ? kAppendResult : kAppendFile;
    }
}

void LoadEntry(OrderedWork* work, const EngineRun* run, int32_t index, int threads, LoadedEntry* loaded)
{
    if (SourceOf(run->reuse, index) != kSourceKept) {
        LoadFile(work, run, index, threads, loaded);
        return;
    }
    // An entry an edit keeps is copied from the old archive by the writer.
    loaded->result = 1;
    loaded->append = kAppendOldStream;
    loaded->length = KeptLength(run->reuse, index);
}
