// The figures a pack writes into its log: each entry's line, the totals, the limit's line.
#pragma once
#include <cstdint>

#include "engine/format/pak_format.h"

struct ReportSink;

// "ok N%" and the entry's offset and sizes (szc=NA for a stored entry), with the line's end.
void LogEntryWritten(const ReportSink* sink, const Entry* entry);

// The totals after the last entry: the files, the share the archive's data keeps of the
// files' bytes, and both sizes in bytes and MB.
void LogPackTotals(const ReportSink* sink, int32_t file_count, long long total_unpacked, long long total_stored);

// The line after the totals of a pack in which entries failed.
void LogPackErrors(const ReportSink* sink, int errors);

// "too large for a PAK archive" on what (an entry's name or the archive's path).
void LogTooLarge(const ReportSink* sink, const char* what);
