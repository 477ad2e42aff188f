// The figures of a pack's log.
#include "engine/packing/pack_figures.h"

#include "engine/packing/size_limit.h"
#include "report/report.h"

// Turns a pack's sizes and counts into log text, keeping nothing between calls. An entry's line
// needs its offset and sizes already set; the totals come after the last entry, then the error
// count if entries failed.
static double Megabytes(long long bytes)
{
    return (double)bytes / 1048576.0;
}

// Stored size as a share of the file's size: 100 minus the truncated saving.
static long long EntryPercent(long long sz, long long szc)
{
    if (sz == 0)
        return 100;
    // Multiplying before dividing keeps the whole percent: 3 bytes stored as 2 save 100 / 3 = 33,
    // so 67 is returned.
    return 100 - ((sz - szc) * 100) / sz;
}

static long long TotalPercent(long long unpacked, long long stored)
{
    // The sum is zero when every entry failed or was empty, and dividing by it must be avoided.
    if (unpacked <= 0)
        return 100;
    return ((stored - unpacked) * 100) / unpacked + 100;
}

void LogEntryWritten(const ReportSink* sink, const Entry* entry)
{
    if (EntryIsCompressed(entry)) {
        LogFormat(sink, "ok %lld%%", EntryPercent(entry->sz, entry->szc));
        LogFormat(sink, "       [ ofs=%i sz=%i szc=%i ]", entry->ofs, entry->sz, entry->szc);
    } else {
        LogAppend(sink, "ok");
        LogFormat(sink, "       [ ofs=%i sz=%i szc=NA ]", entry->ofs, entry->sz);
    }
    LogAppend(sink, "\r\n");
}

// Failed entries add to neither total, so the sizes cover only what was written.
void LogPackTotals(const ReportSink* sink, int32_t file_count, long long total_unpacked, long long total_stored)
{
    LogFormat(sink, "\r\ndone: %i files\r\n", file_count);
    LogFormat(sink, "reduced to: %lld%%\r\n", TotalPercent(total_unpacked, total_stored));
    LogFormat(sink, "size: %lld (%.02fMB)  >  %lld (%.02fMB)\r\n", total_unpacked, Megabytes(total_unpacked),
              total_stored, Megabytes(total_stored));
}

void LogPackErrors(const ReportSink* sink, int errors)
{
    LogFormat(sink, "\r\n%i errors found!\r\n", errors);
}

// After a too-large entry the pack stops, so no totals follow this line.
void LogTooLarge(const ReportSink* sink, const char* what)
{
    LogAppend(sink, "ERROR: ");
    LogAppend(sink, kTooLargeForArchive);
    LogAppend(sink, ": ");
    LogAppend(sink, what);
    LogAppend(sink, "\r\n");
}
