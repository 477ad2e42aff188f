// The archive being written: its placeholder header, each entry's data appended in table
// order, then the FAT and the finished header.
#pragma once
#include <cstdint>
#include <cstdio>

#include "engine/format/pak_format.h"
#include "engine/packing/entry_loader.h"

struct EngineRun;
struct PackReuse;
struct TempFileHolder;

// Writes the header as it stands (a placeholder, written again at the end) at the start
// of the new archive. 1, or 0 after logging why not.
struct ReportSink;
int WritePlaceholderHeader(const ArchiveHeader* header, FILE* archive, const char* output_path,
                           const ReportSink* sink);

// Appends the table's entry at index at archive_position, as its worker left it (loaded),
// and fills its ofs, sz and szc: the bytes held, the file copied or streamed in pieces
// compressed on `threads` workers at `level` (StreamLevelFor), or the old archive's stream
// copied; its progress goes to sink. Frees the entry's buffer. On failure, later entries go
// where this one began. 1, 0 (loaded->reason says why) or kEntryTooLarge when the archive
// would pass limit.
int AppendEntry(Entry* entry, FILE* archive, long long archive_position, long long limit, int threads, int level,
                LoadedEntry* loaded, PackReuse* reuse, int32_t index, const ReportSink* sink);

// Appends the FAT of the run's table behind the data (which ends at archive_length),
// writes the finished header over the placeholder and closes the file. 1, or 0 after
// logging why not.
int FinishArchiveFile(EngineRun* run, TempFileHolder* temp, long long archive_length, const char* output_path);
