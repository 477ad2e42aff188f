// Packing a folder, or a table an edit made, into a version-2 PAK archive: the steps in order.
#include "engine/packing/packer.h"

#include <new>
#include <system_error>
#include <string>
#include <vector>

#include "engine/format/no_compress.h"
#include "engine/format/pak_format.h"
#include "engine/packing/archive_writer.h"
#include "engine/packing/archive_lock.h"
#include "engine/packing/engine_run.h"
#include "engine/packing/entry_reuse.h"
#include "engine/packing/folder_scan.h"
#include "engine/packing/pack_output.h"
#include "engine/packing/pack_pipeline.h"
#include "engine/platform/file_system.h"
#include "engine/platform/temp_files.h"
#include "report/report.h"

// Points the scan at the run and leaves the archive this pack replaces out of it (it may
// sit inside the folder); *target receives where the output's links lead, the file the
// pack replaces. 1, or 0 after logging why not.
static int FindOutput(EngineRun* run, const char* output_path, ScanContext* scan, std::string* target)
{
    const ReportSink* sink = run->request.sink;
    ScanForRun(scan, run);
    if (SkipOutputInScan(scan, output_path, target))
        return 1;
    ReportProblem(sink, "cannot create archive", output_path, LastSystemError().c_str());
    LogAppend(sink, "ERROR: can't create output file.\r\n");
    return 0;
}

// Scans the folder into the run's table. Returns the number of entries, or 0 after
// logging why there are none.
static int32_t ScanFolderToPack(EngineRun* run, const char* folder_name, ScanContext* scan)
{
    const ReportSink* sink = run->request.sink;
    std::string root = std::string(folder_name ? folder_name : "") + "\\";
    int collected = CollectEntries(root.c_str(), scan);
    run->exclude_hits = scan->exclude_hits;
    if (!collected) {
        if (scan->stopped.empty())
            LogAppend(sink, "ERROR: out of memory while scanning the input folder.\r\n");
        else
            LogAppend(sink, ("ERROR: " + scan->stopped + ".\r\n").c_str());
        return 0;
    }
    if (run->table->count == 0)
        LogAppend(sink, "ERROR: no input files found.\r\n");
    return run->table->count;
}

// The end of a pack that left its archive as it was.
static int FinishUnchanged(EngineRun* run)
{
    const ReportSink* sink = run->request.sink;
    // A cache found by the archive's identity is recorded again under its new path.
    if (run->reuse->found_by_identity)
        SaveReuseCache(run->reuse, run);
    if (run->request.has_password)
        LogAppend(sink, "\r\nThe game archive is protected by a password.\r\n");
    LogAppend(sink, "\r\nPack successful!\r\n");
    return 1;
}

// The archive of the run's filled table: written beside the output, every entry from its
// source, the FAT and header, then moved over the output. 1, or 0 after logging why not.
static int WriteArchive(EngineRun* run, const ScanContext* scan, const char* output_path, const std::string& target)
{
    const ReportSink* sink = run->request.sink;
    run->header->file_count = run->table->count;
    TempFileHolder temp;
    long long archive_length = 0;
    // A pack that keeps the update cache finds what the old archive can give, once the
    // output is known to be free to replace.
    if (!CreateArchiveBeside(run, output_path, target, &temp) ||
        !WritePlaceholderHeader(run->header, temp.file, output_path, sink) ||
        (run->reuse && !BeginReuse(run->reuse, run, target)))
        return 0;
    if (run->reuse && run->reuse->unchanged && scan->problems.empty())
        return KeepUnchangedArchive(run) && FinishUnchanged(run);
    if (!PackEntries(run, scan, temp.file, &archive_length) ||
        !FinishArchiveFile(run, &temp, archive_length, output_path) ||
        !ReplaceOutput(run, &temp, output_path, target))
        return 0;
    if (run->reuse)
        SaveReuseCache(run->reuse, run);
    if (run->request.has_password)
        LogAppend(sink, "\r\nThe game archive is protected by a password.\r\n");
    LogAppend(sink, "\r\nPack successful!\r\n");
    return 1;
}

// What fills the run's table before its archive is written: the scan of a folder, or
// the table as an edit made it. Returns the number of entries, 0 after logging why none.
typedef int32_t (*FillTable)(EngineRun* run, const char* folder_name, ScanContext* scan);

static int32_t TableAsGiven(EngineRun* run, const char*, ScanContext*)
{
    return run->table->count;
}

static int PackRunClaimed(EngineRun* run, FillTable fill, const char* folder_name, const char* output_path,
                          const char* no_compress_text)
{
    TableRelease release = {run->table};
    BuildNoCompressListInto(run->no_compress, no_compress_text, run->request.sink);
    StartPackHeader(run->header, 0);
    ScanContext scan;
    std::string target;
    if (!FindOutput(run, output_path, &scan, &target))
        return 0;
    if (fill(run, folder_name, &scan) == 0)
        return 0;
    return WriteArchive(run, &scan, output_path, target);
}

// Containers and strings can run out of memory anywhere: the pack then fails with a line
// of its own, and every holder releases what it took.
static int PackRunCaught(EngineRun* run, FillTable fill, const char* folder_name, const char* output_path,
                         const char* no_compress_text)
{
    const ReportSink* sink = run->request.sink;
    try {
        return PackRunClaimed(run, fill, folder_name, output_path, no_compress_text);
    } catch (const std::bad_alloc&) {
        LogAppend(sink, "ERROR: out of memory.\r\n");
    } catch (const std::system_error&) {
        LogAppend(sink, "ERROR: can't start worker threads.\r\n");
    }
    return 0;
}

int PackFolderRun(EngineRun* run, const char* folder_name, const char* output_path, const char* no_compress_text)
{
    return PackRunCaught(run, ScanFolderToPack, folder_name, output_path, no_compress_text);
}

int PackTableRun(EngineRun* run, const char* output_path, const char* no_compress_text)
{
    return PackRunCaught(run, TableAsGiven, nullptr, output_path, no_compress_text);
}

// A pack on the process's header, table and list; *run receives what it leaves.
static int PackProcessRun(EngineRun* run, const EngineRequest* request, const char* folder_name,
                          const char* output_path, const char* no_compress_text, PackReuse* reuse)
{
    *run = ProcessRun();
    run->request = *request;
    run->reuse = reuse;
    // Held until the archive and its update cache are in place: another edit waits.
    ArchiveLock lock;
    if (!LockArchiveForEdit(output_path, &lock, request->sink) || !ClaimEntryTable("BUG#1\r\n", request->sink))
        return 0;
    return PackFolderRun(run, folder_name, output_path, no_compress_text);
}

int PackFolderWith(const EngineRequest* request, const char* folder_name, const char* output_path,
                   const char* no_compress_text, std::vector<int>* exclude_hits, PackReuse* reuse)
{
    if (exclude_hits)
        exclude_hits->assign(request->excludes.size(), 0);
    EngineRun run;
    int result = PackProcessRun(&run, request, folder_name, output_path, no_compress_text, reuse);
    if (exclude_hits && run.exclude_hits.size() == request->excludes.size())
        exclude_hits->swap(run.exclude_hits);
    return result;
}

int PackFolder(const char* folder_name, const char* output_path, const char* no_compress_text,
               const char* password, std::string* kept_archive, int* output_held)
{
    EngineRequest request;
    SetRequestPassword(&request, password);
    request.sink = ProcessSink();
    EngineRun run;
    int result = PackProcessRun(&run, &request, folder_name, output_path, no_compress_text, nullptr);
    if (kept_archive)
        kept_archive->swap(run.kept_archive);
    if (output_held)
        *output_held = run.output_held;
    return result;
}
