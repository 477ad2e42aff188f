// A copy from file to file in pieces, with a progress report after each.
#include "engine/workers/entry_progress.h"

#include "engine/platform/file_replace.h"

int CopyAtInPieces(FILE* from, int64_t from_offset, FILE* to, int64_t length,
                   void (*progress)(void* context, int64_t done), void* context, int* source_failed)
{
    if (length <= 0)
        return CopyAt(from, from_offset, to, length, source_failed);
    for (int64_t done = 0; done < length;) {
        int64_t piece = length - done < kEntryProgressBytes ? length - done : kEntryProgressBytes;
        if (!CopyAt(from, from_offset + done, to, piece, source_failed))
            return 0;
        done += piece;
        progress(context, done);
    }
    return 1;
}
