// Reading one entry's stored bytes from an archive piece by piece, inflating them when they are compressed.
#include "engine/reading/entry_reader.h"

#include <new>

#include "engine/reading/archive_index.h"
#include "engine/platform/file_replace.h"

static const char kOutside[] = "its data lies outside the archive";
static const char kUnreadable[] = "its data cannot be read";
static const char kNotItsSize[] = "its data does not inflate to its size";

static int Fail(EntryStream* stream, const char* why, const char** reason)
{
    stream->failure = why;
    *reason = why;
    return 0;
}

int OpenEntryStream(EntryStream* stream, FILE* archive, long long archive_length, const Entry* entry,
                    const char** reason)
{
    *stream = EntryStream{};
    stream->archive = archive;
    if (entry->sz == 0)
        return 1;
    if (entry->ofs < 0 || entry->szc <= 0 || entry->sz < 0 || (long long)entry->ofs + entry->szc > archive_length)
        return Fail(stream, kOutside, reason);
    stream->compressed = (entry->flags & 1) != 0;
    if (stream->compressed && entry->sz > MaxInflatedSize(entry->szc))
        return Fail(stream, kNotItsSize, reason);
    stream->next = entry->ofs;
    stream->stored_left = entry->szc;
    if (!stream->compressed)
        return 1;
    stream->in = new (std::nothrow) uint8_t[kInflateInputBytes];
    if (!stream->in || !BeginStreamInflate(&stream->inflater, entry->sz))
        return Fail(stream, "out of memory", reason);
    return 1;
}

// Reads the next up to capacity stored bytes into data (at its position, whatever else
// moved the file); their number, 0 when they cannot all be read.
static size_t ReadStored(EntryStream* stream, uint8_t* data, size_t capacity)
{
    size_t part = stream->stored_left < (int64_t)capacity ? (size_t)stream->stored_left : capacity;
    if (ReadAt(stream->archive, stream->next, data, part) != part)
        return 0;
    stream->next += (int64_t)part;
    stream->stored_left -= (int64_t)part;
    return part;
}

static int ReadCompressedPiece(EntryStream* stream, uint8_t* out, size_t capacity, size_t* n, const char** reason)
{
    while (!stream->inflater.ended) {
        if (stream->in_length == 0 && stream->stored_left > 0) {
            stream->in_length = ReadStored(stream, stream->in, kInflateInputBytes);
            if (stream->in_length == 0)
                return Fail(stream, kUnreadable, reason);
            stream->in_at = stream->in;
        }
        size_t got = 0;
        if (!StreamInflateStep(&stream->inflater, &stream->in_at, &stream->in_length, out, capacity, &got))
            return Fail(stream, kNotItsSize, reason);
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
        if (!ReadStored(stream, stream->in, kInflateInputBytes))
            return Fail(stream, kUnreadable, reason);
    if (!StreamInflateComplete(&stream->inflater))
        return Fail(stream, kNotItsSize, reason);
    return 1;
}

int ReadEntryPiece(EntryStream* stream, uint8_t* out, size_t capacity, size_t* n, const char** reason)
{
    *n = 0;
    if (stream->failure) {
        *reason = stream->failure;
        return 0;
    }
    if (stream->compressed)
        return ReadCompressedPiece(stream, out, capacity, n, reason);
    if (stream->stored_left == 0)
        return 1;
    *n = ReadStored(stream, out, capacity);
    return *n ? 1 : Fail(stream, kUnreadable, reason);
}

void CloseEntryStream(EntryStream* stream)
{
    EndStreamInflate(&stream->inflater);
    delete[] stream->in;
    stream->in = nullptr;
    stream->in_at = nullptr;
    stream->in_length = 0;
}
