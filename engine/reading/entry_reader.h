// Reading one entry's bytes out of an open archive piece by piece: the one reader that
// unpack, verify, cat and diff take an entry's data through.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/format/pak_format.h"
#include "engine/compression/stream_inflate.h"

// How reading an entry ended: the entry is sound, its own bytes or fields are bad, the
// archive could not be read there, or memory ran out.
enum EntryFault {
    kEntrySound = 0,
    kEntryBad = 1,
    kEntryUnreadable = 2,
    kEntryNoMemory = 3,
};

// Buffer sizes of a reader: what it holds besides zlib's own ~45 KB. A compressed entry
// whose stored and inflated bytes fit them is inflated in one call.
const size_t kInflateInputBytes = 256 * 1024;
const size_t kInflateOutputBytes = 256 * 1024;

// One entry being read through buffers of its own, sized to the entry but never larger
// than the constants above, so memory stays the same whatever the entry's size.
struct EntryStream {
    FILE* archive = nullptr;   // not owned
    int64_t next = 0;          // archive position of the next stored byte to read
    int64_t stored_left = 0;   // stored bytes not read yet
    int compressed = 0;
    int whole = 0;             // a small compressed entry, inflated in one call
    int64_t size = 0;          // the entry's sz
    StreamInflater inflater;   // ended by CloseEntryStream
    uint8_t* in = nullptr;     // owned; compressed entries only
    size_t in_capacity = 0;
    const uint8_t* in_at = nullptr;  // stored bytes read but not yet given to the inflater
    size_t in_length = 0;
    uint8_t* out = nullptr;    // owned; where the pieces handed out lie
    size_t out_capacity = 0;
    EntryFault fault = kEntrySound;
    std::string reason;        // why, once fault is set; for kEntryUnreadable the host's reason
};

// Why the entry's data cannot give its file, as far as its fields tell without reading
// (null when they are sound): a negative ofs, a negative size or stored size, data outside
// the archive, a size no stream of szc bytes inflates to. An entry of size 0 needs no
// data, but its ofs must still be one a reader can seek to.
const char* EntryFieldFault(const Entry* entry, long long archive_length);

// Starts reading the data of entry from archive, whose length is archive_length. 1, or 0
// when EntryFieldFault finds a fault or memory runs out, with stream->fault and
// stream->reason set. Call CloseEntryStream on both results.
int OpenEntryStream(EntryStream* stream, FILE* archive, long long archive_length, const Entry* entry);

// Gives the entry's next piece: *piece points into the stream's buffer (valid until the
// next call), *n its bytes. 1 with *n == 0 once the entry has ended and proved sound:
// every stored byte read and, when compressed, the stream ended valid with exactly the
// entry's size. 0 when the data cannot be read or does not inflate to exactly the entry's
// size (the piece that proved it is not given), with stream->fault and stream->reason
// set; every later call gives 0 again.
int ReadEntryPiece(EntryStream* stream, const uint8_t** piece, size_t* n);

// Frees what the stream holds; safe on a stream that failed to open or was closed.
void CloseEntryStream(EntryStream* stream);

// Closes the stream when the scope ends.
struct EntryStreamHolder {
    EntryStream* stream;
    explicit EntryStreamHolder(EntryStream* held) : stream(held) {}
    ~EntryStreamHolder() { CloseEntryStream(stream); }
    EntryStreamHolder(const EntryStreamHolder&) = delete;
    EntryStreamHolder& operator=(const EntryStreamHolder&) = delete;
};
