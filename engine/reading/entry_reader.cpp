// Reading one entry's stored bytes from an archive piece by piece, inflating them when they are compressed.
#include "engine/reading/entry_reader.h"

#include <new>

#include "engine/compression/deflate_codec.h"
#include "engine/reading/archive_index.h"
#include "engine/platform/file_faults.h"
#include "engine/platform/file_replace.h"
#include "engine/platform/file_system.h"

static const char kOutside[] = "data lies outside the archive";
static const char kNotItsSize[] = "does not inflate to its size";

// How far past its size a stream is inflated at most (besides its size again), so that
// the reason of a stream that runs long can often say how long it is.
const int64_t kInflateSlackBytes = 4096;

const char* EntryFieldFault(const Entry* entry, long long archive_length)
{
    // The data is sought before anything else, even for an empty file.
    if (entry->ofs < 0)
        return kOutside;
    if (entry->sz < 0)
        return "size field is negative";
    // An empty file needs no data, whatever the stored size and the flags hold.
    if (entry->sz == 0)
        return nullptr;
    if (entry->szc < 0)
        return "stored size field is negative";
    if (entry->szc == 0 || (long long)entry->ofs + entry->szc > archive_length)
        return kOutside;
    if (EntryIsCompressed(entry) && entry->sz > MaxInflatedSize(entry->szc))
        return kNotItsSize;
    return nullptr;
}

static int Fail(EntryStream* stream, EntryFault fault, const std::string& reason)
{
    stream->fault = fault;
    stream->reason = reason;
    return 0;
}

static int FailUnreadable(EntryStream* stream)
{
    return Fail(stream, kEntryUnreadable, LastSystemError());
}

static size_t AtMost(int64_t wanted, size_t cap)
{
    return wanted < (int64_t)cap ? (size_t)wanted : cap;
}

// Takes the buffers the entry needs; 0 when memory runs out.
static int TakeBuffers(EntryStream* stream)
{
    if (FileFaultHit(kFileOpEntryMemory))
        return 0;
    // A stream that runs past its size is inflated up to about its size again.
    int64_t out_wanted = stream->compressed ? 2 * stream->size + kInflateSlackBytes : stream->stored_left;
    stream->out_capacity = AtMost(out_wanted, kInflateOutputBytes);
    stream->out = new (std::nothrow) uint8_t[stream->out_capacity];
    if (!stream->out)
        return 0;
    if (!stream->compressed)
        return 1;
    stream->in_capacity = AtMost(stream->stored_left, kInflateInputBytes);
    stream->in = new (std::nothrow) uint8_t[stream->in_capacity];
    // A small entry needs zlib's state only when its one-call inflate fails.
    return stream->in && (stream->whole || BeginStreamInflate(&stream->inflater, stream->size));
}

int OpenEntryStream(EntryStream* stream, FILE* archive, long long archive_length, const Entry* entry)
{
    CloseEntryStream(stream);
    *stream = EntryStream{};
    stream->archive = archive;
    const char* fault = EntryFieldFault(entry, archive_length);
    if (fault)
        return Fail(stream, kEntryBad, fault);
    if (entry->sz == 0)
        return 1;  // an empty file, whatever szc and flags hold: nothing is read
    stream->compressed = EntryIsCompressed(entry);
    stream->size = entry->sz;
    stream->next = entry->ofs;
    stream->stored_left = entry->szc;
    stream->whole = stream->compressed && entry->szc <= (int32_t)kInflateInputBytes &&
                    entry->sz <= (int32_t)kInflateOutputBytes;
    if (!TakeBuffers(stream))
        return Fail(stream, kEntryNoMemory, "out of memory");
    return 1;
}

// Reads the next up to capacity stored bytes into data (at its position, whatever else
// moved the file); their number, 0 when they cannot all be read.
static size_t ReadStored(EntryStream* stream, uint8_t* data, size_t capacity)
{
    size_t part = AtMost(stream->stored_left, capacity);
    if (ReadAt(stream->archive, stream->next, data, part) != part)
        return 0;
    stream->next += (int64_t)part;
    stream->stored_left -= (int64_t)part;
    return part;
}

static int FailStream(EntryStream* stream)
{
    return Fail(stream, kEntryBad, StreamInflateFault(&stream->inflater));
}

// One step of the inflater into the output buffer, no more than the stream may run past
// its size.
static int InflateStep(EntryStream* stream, size_t* got)
{
    int64_t room = 2 * stream->size + kInflateSlackBytes - stream->inflater.produced;
    size_t capacity = room > 1 ? AtMost(room, stream->out_capacity) : 1;
    return StreamInflateStep(&stream->inflater, &stream->in_at, &stream->in_length, stream->out, capacity, got);
}

static int ReadCompressedPiece(EntryStream* stream, size_t* n)
{
    while (!stream->inflater.ended) {
        if (stream->in_length == 0 && stream->stored_left > 0) {
            stream->in_length = ReadStored(stream, stream->in, stream->in_capacity);
            if (stream->in_length == 0)
                return FailUnreadable(stream);
            stream->in_at = stream->in;
        }
        size_t got = 0;
        if (!InflateStep(stream, &got))
            return FailStream(stream);
        if (got) {
            *n = got;
            return 1;
        }
        // All input given and nothing more comes out: the stream is cut short.
        if (stream->in_length == 0 && stream->stored_left == 0)
            break;
    }
    // Bytes after the stream's end are still read, as the entry is read whole.
    while (stream->stored_left > 0)
        if (!ReadStored(stream, stream->in, stream->in_capacity))
            return FailUnreadable(stream);
    if (!StreamInflateComplete(&stream->inflater))
        return FailStream(stream);
    return 1;
}

// A small compressed entry: read whole and inflated in one call. When that fails, the
// stream is inflated again step by step over the bytes already read, for its reason.
static int ReadWholePiece(EntryStream* stream, size_t* n)
{
    stream->whole = 0;
    size_t szc = (size_t)stream->stored_left;
    if (ReadStored(stream, stream->in, szc) != szc)
        return FailUnreadable(stream);
    if (InflateBlock(stream->in, szc, stream->out, (size_t)stream->size)) {
        // Every byte is out and every stored byte read: the next call ends the entry.
        stream->compressed = 0;
        *n = (size_t)stream->size;
        return 1;
    }
    if (!BeginStreamInflate(&stream->inflater, stream->size))
        return Fail(stream, kEntryNoMemory, "out of memory");
    stream->in_at = stream->in;
    stream->in_length = szc;
    size_t got = 0;
    while (InflateStep(stream, &got) && !stream->inflater.ended && (got || stream->in_length))
        ;
    if (stream->inflater.failed || !StreamInflateComplete(&stream->inflater))
        return FailStream(stream);
    return Fail(stream, kEntryBad, kNotItsSize);
}

int ReadEntryPiece(EntryStream* stream, const uint8_t** piece, size_t* n)
{
    *n = 0;
    *piece = stream->out;
    if (stream->fault != kEntrySound)
        return 0;
    if (stream->whole)
        return ReadWholePiece(stream, n);
    if (stream->compressed)
        return ReadCompressedPiece(stream, n);
    if (stream->stored_left == 0)
        return 1;
    *n = ReadStored(stream, stream->out, stream->out_capacity);
    return *n ? 1 : FailUnreadable(stream);
}

void CloseEntryStream(EntryStream* stream)
{
    EndStreamInflate(&stream->inflater);
    delete[] stream->in;
    delete[] stream->out;
    stream->in = nullptr;
    stream->out = nullptr;
    stream->in_at = nullptr;
    stream->in_length = 0;
}
