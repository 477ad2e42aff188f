// Editing an archive without its folder: the new table in a pack's order, then the packer.
#include "engine/packing/archive_edit.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>

#include "engine/format/ascii_case.h"
#include "engine/format/name_codepage.h"
#include "engine/format/pak_format.h"
#include "engine/packing/archive_lock.h"
#include "engine/packing/engine_run.h"
#include "engine/packing/entry_reuse.h"
#include "engine/packing/packer.h"
#include "engine/platform/file_system.h"
#include "engine/reading/archive_index.h"
#include "engine/reading/entry_reader.h"
#include "engine/workers/engine_request.h"
#include "report/report.h"

// One name component as the scan sorts a listing: its host spelling, ASCII letters folded
// to upper case, then the bytes.
static int CompareComponent(const std::string& a_archive, const std::string& b_archive)
{
    std::string a, b;
    if (!ArchiveToHostName(a_archive, &a))
        a = a_archive;
    if (!ArchiveToHostName(b_archive, &b))
        b = b_archive;
    return CompareNamesLikeNtfs(a, b);
}

int ComparePackOrder(const char* a, const char* b)
{
    while (*a && *b) {
        const char* a_end = strchr(a, '\\');
        const char* b_end = strchr(b, '\\');
        size_t a_length = a_end ? (size_t)(a_end - a) : strlen(a);
        size_t b_length = b_end ? (size_t)(b_end - b) : strlen(b);
        int order = CompareComponent(std::string(a, a_length), std::string(b, b_length));
        if (order != 0)
            return order;
        a += a_length + (a_end ? 1 : 0);
        b += b_length + (b_end ? 1 : 0);
    }
    return *a ? 1 : (*b ? -1 : 0);
}

// The old archive's index, the one the edit starts from; the archive is closed again, so
// that the pack can check the output is free to replace.
static int ReadOldIndex(const char* archive_path, ArchiveHeader* header, EntryTable* table, int64_t* length,
                        const ReportSink* sink)
{
    ArchiveIndex index = {header, table, 0, 0};
    index.sink = sink;
    FILE* archive = nullptr;
    if (!OpenIndex(&index, archive_path, &archive))
        return 0;
    fclose(archive);
    *length = index.length;
    return 1;
}

// The words under which a kept record is copied, judged as unpack and verify judge its
// fields: 1, or 0 after a line in the log when its data cannot be copied. An empty file
// needs no data, so one whose stored bytes lie outside the archive is kept with none.
static int KeptRecordWords(const Entry& record, int64_t archive_length, Entry* words, const ReportSink* sink)
{
    *words = record;
    if (const char* fault = EntryFieldFault(&record, archive_length)) {
        LogAppend(sink, "ERROR: ");
        LogAppend(sink, fault);
        LogAppend(sink, ": ");
        LogAppend(sink, record.name);
        LogAppend(sink, "\r\n");
        return 0;
    }
    if (record.sz == 0 && (record.szc < 0 || (int64_t)record.ofs + record.szc > archive_length)) {
        words->ofs = 0;
        words->szc = 0;
    }
    return 1;
}

// Appends a table entry with its own copies of name and path (path may be null).
static int AppendEditEntry(EntryTable* table, const Entry& words, const char* name, const char* path)
{
    Entry entry = words;
    entry.name = CopyString(name);
    entry.path = path ? CopyString(path) : nullptr;
    if (entry.name && (!path || entry.path) && AppendEntryTo(table, &entry, kScanGrowStep))
        return 1;
    free(entry.name);
    free(entry.path);
    return 0;
}

// The new table: the kept records in their order, each addition merged in where a pack of
// the tree puts it; candidates tell which record of old_cache each kept entry copies.
// Only kept records are judged: one that is deleted or replaced may be as bad as it likes.
// 1; 0 when memory runs out; -1 when a kept record cannot be copied (logged).
static int BuildEditTable(const ArchiveEditRequest* request, const EntryTable* old, EntryTable* table,
                          PackReuse* reuse, const ReportSink* sink)
{
    std::unordered_set<std::string> leaving(request->deletions.begin(), request->deletions.end());
    for (const EditAddition& addition : request->additions)
        leaving.insert(addition.name);
    std::vector<const EditAddition*> added;
    for (const EditAddition& addition : request->additions)
        added.push_back(&addition);
    std::stable_sort(added.begin(), added.end(), [](const EditAddition* a, const EditAddition* b) {
        return ComparePackOrder(a->name.c_str(), b->name.c_str()) < 0;
    });
    const std::unordered_set<std::string> deleting(request->deletions.begin(), request->deletions.end());
    size_t next = 0;
    Entry none = {0, 0, 0, 0, nullptr, nullptr};
    for (int32_t i = 0; i <= old->count; i++) {
        const Entry* record = i < old->count ? &old->entries[i] : nullptr;
        while (next < added.size() && (!record || ComparePackOrder(added[next]->name.c_str(), record->name) < 0)) {
            if (!AppendEditEntry(table, none, added[next]->name.c_str(), added[next]->path.c_str()))
                return 0;
            reuse->candidates.push_back(-1);
            next++;
        }
        if (!record)
            break;
        if (leaving.count(record->name)) {
            reuse->deleted += deleting.count(record->name) ? 1 : 0;
            continue;
        }
        Entry words;
        if (!KeptRecordWords(*record, reuse->old_length, &words, sink))
            return -1;
        if (!AppendEditEntry(table, words, record->name, nullptr))
            return 0;
        reuse->candidates.push_back((int32_t)reuse->old_cache.entries.size());
        reuse->old_cache.entries.push_back(CachedEntry{record->name, words.flags, words.ofs, words.szc, words.sz, 0, 0, 0,
                                                             FileStamp{}});
    }
    return 1;
}

static int EditArchiveRun(const EngineRequest* choices, const char* archive_path, const ArchiveEditRequest* request,
                          const ArchiveLock* held)
{
    ArchiveHeader old_header = {};
    EntryTable old = {};
    TableRelease release_old = {&old};
    PackReuse reuse;
    reuse.edit = 1;
    const ReportSink* sink = choices->sink;
    // Held from before the old index is read until the new archive replaced it, so that an
    // edit started meanwhile begins from this one's archive.
    ArchiveLock lock;
    if (!held && !LockArchiveForEdit(archive_path, &lock, sink))
        return 0;
    if (!ReadOldIndex(archive_path, &old_header, &old, &reuse.old_length, sink))
        return 0;
    EncodeHeader(&old_header, reuse.old_cache.header);
    OwnRunStorage storage;
    EngineRun run;
    InitOwnRun(&run, &storage);
    TableRelease release_new = {run.table};
    run.request = *choices;
    // The protection word keeps the old password: its hash is what the word holds besides
    // the FAT's fields and the mask (a version-1 archive has none).
    if (old_header.version >= 2) {
        run.request.password_hash = (int32_t)(ProtectionWordFromHash(&old_header, 0) ^ old_header.protection_word);
        run.request.has_password = run.request.password_hash != 0;
    } else {
        run.request.password_hash = 0;
        run.request.has_password = 0;
    }
    run.reuse = &reuse;
    int built = ReserveEntries(run.table, kScanGrowStep) ? BuildEditTable(request, &old, run.table, &reuse, sink) : 0;
    if (built <= 0) {
        if (built == 0)
            LogAppend(sink, "ERROR: out of memory.\r\n");
        return 0;
    }
    return PackTableRun(&run, archive_path, request->no_compress_text);
}

int EditArchive(const EngineRequest* choices, const char* archive_path, const ArchiveEditRequest* request,
                const ArchiveLock* held)
{
    const ReportSink* sink = choices->sink;
    try {
        return EditArchiveRun(choices, archive_path, request, held);
    } catch (const std::bad_alloc&) {
        LogAppend(sink, "ERROR: out of memory.\r\n");
    }
    return 0;
}
