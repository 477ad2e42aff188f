// Progress within one entry: how often it is reported, and a copy that reports as it goes.
#pragma once
#include <cstdint>
#include <cstdio>

// Bytes of an entry moved between two of its progress reports.
const int64_t kEntryProgressBytes = 4 << 20;

// CopyAt (file_replace.h) in pieces of kEntryProgressBytes; after each piece calls
// progress(context, bytes copied so far), on the copying thread. 1 when every byte was
// copied; on 0, *source_failed (when given) tells a failed read of `from` from a failed write.
int CopyAtInPieces(FILE* from, int64_t from_offset, FILE* to, int64_t length,
                   void (*progress)(void* context, int64_t done), void* context, int* source_failed = nullptr);
