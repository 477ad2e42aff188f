// Reading one entry's bytes out of an open archive piece by piece, for front ends that show or compare entries.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/format/pak_format.h"
#include "engine/compression/stream_inflate.h"

// One entry being read through fixed buffers: its stored bytes are read from the archive
// as they are needed and inflated into the caller's buffer when the entry is compressed,
// so memory stays the same whatever the entry's size.
struct EntryStream {
    FILE* archive = nullptr;   // not owned
    int64_t next = 0;          // archive position of the next stored byte to read
    int64_t stored_left = 0;   // stored bytes not read yet
    int compressed = 0;
    StreamInflater inflater;   // ended by CloseEntryStream
    uint8_t* in = nullptr;     // owned; kInflateInputBytes, compressed entries only
    const uint8_t* in_at = nullptr;  // stored bytes read but not yet given to the inflater
    size_t in_length = 0;
    const char* failure = nullptr;   // the reason, once the entry has proved bad
};

// Starts reading the data of entry (a record of the archive's loaded index) from archive,
// whose length is archive_length. 1, or 0 when the data lies outside the archive, its
// declared size cannot come out of its stored size, or memory runs out, with the reason
// in *reason (a static text). Call CloseEntryStream on both results.
int OpenEntryStream(EntryStream* stream, FILE* archive, long long archive_length, const Entry* entry,
                    const char** reason);

// Gives the entry's next bytes: up to capacity (> 0) of them into out, their number in
// *n. 1 with *n == 0 once the entry has ended and proved sound: every stored byte read and,
// when compressed, the stream ended valid with exactly the entry's size. 0 when the data
// cannot be read or does not inflate to exactly the entry's size (the piece that proved
// it is not given), with the reason in *reason; every later call gives the same.
int ReadEntryPiece(EntryStream* stream, uint8_t* out, size_t capacity, size_t* n, const char** reason);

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

// Size of the piece buffers front ends read entries into.
const size_t kEntryPieceBytes = 256 * 1024;
