// The pack's workers: each entry's file read and compressed (or held, for a small stored
// one) ahead of the writer, or word of what the writer must append itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/format/byte_buffer.h"
#include "engine/format/pak_format.h"

struct EngineRun;
struct OrderedWork;

// An entry's result when it would make the archive larger than it can be.
const int kEntryTooLarge = -1;

// Stored files up to this size are read ahead by the workers, as compressed ones are;
// larger ones are copied from file to archive by the writer in its turn.
const int64_t kReadAheadStoredBytes = 1 << 20;

// What the writer appends for an entry, as its worker left it.
enum EntryAppend {
    kAppendResult,     // nothing: the entry failed, or its file is empty (result says which)
    kAppendHeld,       // packed: a zlib stream, or a small stored file's bytes
    kAppendFile,       // the file copied as it is (a stored file too large to read ahead)
    kAppendStreamed,   // the file deflated in pieces on every worker (too large to hold whole)
    kAppendOldStream,  // the old archive's stream, copied (a kept entry, or a large reused one)
};

// One entry's data as a worker prepares it for the writer.
struct LoadedEntry {
    int result = 0;                     // 1 ready, 0 failed, kEntryTooLarge
    EntryAppend append = kAppendResult;
    int64_t length = 0;                 // the file's size
    ByteBuffer packed;                  // kAppendHeld: the bytes to append
    size_t stored_length = 0;           // their length
    long long budget = 0;               // bytes held against the pipeline's memory cap
    std::string reason;                 // why reading the file failed, for the console
};

// Empties a loaded entry (its buffer freed).
void ResetLoadedEntry(LoadedEntry* loaded);

// Opens the entry's file and measures it. Returns the open file, or null with
// loaded->result set (0 failed, 1 an empty file, kEntryTooLarge) and loaded emptied.
FILE* OpenEntryFile(const Entry* entry, long long limit, LoadedEntry* loaded);

// The memory a compressed file of `length` bytes takes while a worker holds it: the file
// and the room for its stream.
long long CompressBudget(int64_t length);

// A worker's job for the run's table entry at index: by the entry's source, reads and
// compresses its file (or takes the old archive's stream of the same content), holds a
// small stored file, or leaves the writer what to append itself. Takes the bytes it holds
// from the work's budget; `threads` is what a large file's compression or check may use.
void LoadEntry(OrderedWork* work, const EngineRun* run, int32_t index, int threads, LoadedEntry* loaded);
