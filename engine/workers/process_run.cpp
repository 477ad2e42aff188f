// The process's single archive header, entry table and no-compress list, and every call
// that reaches them: the window's defaults and the front ends' runs. No other engine file
// names them; every other call takes the run's own by pointer.
#include <cstdio>

#include "engine/format/no_compress.h"
#include "engine/format/pak_format.h"
#include "engine/packing/engine_run.h"
#include "engine/reading/archive_index.h"
#include "report/report.h"

ArchiveHeader g_archive_header;
EntryTable g_entry_table;
NoCompressList g_no_compress_list;

static ArchiveIndex g_process_index = {&g_archive_header, &g_entry_table, 0, 0};

int ClaimEntryTable(const char* bug_line, const ReportSink* sink)
{
    return ClaimTable(&g_entry_table, bug_line, sink);
}

int ReserveEntryTable(int32_t capacity)
{
    return ReserveEntries(&g_entry_table, capacity);
}

int AppendEntry(const Entry* entry, int step)
{
    return AppendEntryTo(&g_entry_table, entry, step);
}

void ReleaseEntryTable()
{
    ReleaseEntries(&g_entry_table);
}

void BuildNoCompressList(const char* text)
{
    BuildNoCompressListInto(&g_no_compress_list, text, ProcessSink());
}

unsigned CompressionFlagFor(const char* path)
{
    return CompressionFlagIn(&g_no_compress_list, path);
}

ArchiveIndex* ProcessIndex()
{
    return &g_process_index;
}

int ReadHeader(FILE* archive)
{
    return ReadHeaderInto(&g_process_index, archive);
}

int LoadFat(FILE* archive)
{
    return LoadFatInto(&g_process_index, archive);
}

int OpenArchiveIndex(const char* archive_path, FILE** archive, const ReportSink* sink)
{
    g_process_index.sink = sink;
    return OpenClaimedIndex(&g_process_index, archive_path, archive, "BUG#2\r\n");
}

EngineRun ProcessRun()
{
    EngineRun run;
    run.header = &g_archive_header;
    run.table = &g_entry_table;
    run.no_compress = &g_no_compress_list;
    run.request.sink = ProcessSink();
    run.max_archive_bytes = 0;
    run.whole_file_bytes = 0;
    return run;
}
