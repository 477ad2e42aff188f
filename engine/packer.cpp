// Packing a folder into a version-2 PAK archive.
#include "engine/packer.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/byte_order.h"
#include "engine/deflate_codec.h"
#include "engine/engine_settings.h"
#include "engine/file_system.h"
#include "engine/folder_scan.h"
#include "engine/no_compress.h"
#include "engine/ordered_work.h"
#include "engine/pak_format.h"
#include "report/report.h"

// WriteEntryData's result when the entry would make the archive larger than it can be.
const int kEntryTooLarge = -1;

static double Megabytes(long long bytes)
{
    return (double)bytes / 1048576.0;
}

// Stored size as a share of the file's size: 100 minus the truncated saving.
static long long EntryPercent(long long sz, long long szc)
{
    if (sz == 0)
        return 100;
    return 100 - ((sz - szc) * 100) / sz;
}

static long long TotalPercent(long long unpacked, long long stored)
{
    if (unpacked <= 0)
        return 100;
    return ((stored - unpacked) * 100) / unpacked + 100;
}

// Writes all bytes and flushes them, so a full disk shows at the entry that hit it.
static int WriteAll(FILE* archive, const void* data, size_t length)
{
    if (length && fwrite(data, 1, length, archive) != length)
        return 0;
    return fflush(archive) == 0;
}

static void LogTooLarge(const char* what)
{
    LogAppend("ERROR: too large for a PAK archive (2 GiB at most): ");
    LogAppend(what);
    LogAppend("\r\n");
}

// One entry's data as a worker prepares it for the writer. Only compressed entries are
// prepared ahead; a stored entry is copied straight from its file by the writer.
struct LoadedEntry {
    int result;              // 1 ready, 0 failed, kEntryTooLarge
    int64_t length;          // the file's size
    uint8_t* packed;         // the zlib stream of a compressed entry
    size_t stored_length;    // the stream's length
    long long budget;        // bytes held against the pipeline's memory cap
};

static void FreeLoadedEntry(LoadedEntry* loaded)
{
    free(loaded->packed);
    loaded->packed = nullptr;
}

// Opens the entry's file and measures it. Returns the open file, or null with
// loaded->result set (0 failed, 1 an empty file, kEntryTooLarge).
static FILE* OpenEntryFile(const Entry* entry, LoadedEntry* loaded)
{
    *loaded = LoadedEntry{0, 0, nullptr, 0, 0};
    if (!entry->name_ok)
        return nullptr;
    FILE* file = OpenFile(entry->path ? entry->path : entry->name, "rb");
    if (!file)
        return nullptr;
    loaded->length = FileLength(file);
    if (loaded->length <= 0 || loaded->length > MaxArchiveBytes()) {
        if (loaded->length == 0)
            loaded->result = 1;
        else if (loaded->length > 0)
            loaded->result = kEntryTooLarge;
        fclose(file);
        return nullptr;
    }
    return file;
}

// The memory a compressed entry takes while it is read and compressed.
static long long CompressBudget(int64_t length)
{
    return length + (long long)CompressBound((size_t)length);
}

// Reads the whole open file and compresses it; closes the file.
static void CompressEntryFile(FILE* file, LoadedEntry* loaded)
{
    size_t length = (size_t)loaded->length;
    uint8_t* data = (uint8_t*)malloc(length);
    int read_ok = data && fread(data, 1, length, file) == length;
    fclose(file);
    if (read_ok) {
        size_t capacity = CompressBound(length);
        loaded->packed = (uint8_t*)malloc(capacity);
        if (loaded->packed && CompressBlock(data, length, loaded->packed, capacity, &loaded->stored_length))
            loaded->result = 1;
        else
            FreeLoadedEntry(loaded);
    }
    free(data);
}

// Appends a compressed entry's stream at archive_position. 1, 0 or kEntryTooLarge.
static int AppendStream(FILE* archive, long long archive_position, const LoadedEntry* loaded)
{
    if (archive_position + (long long)loaded->stored_length > MaxArchiveBytes())
        return kEntryTooLarge;
    return WriteAll(archive, loaded->packed, loaded->stored_length);
}

// Appends a stored entry's file at archive_position, copying it from the file; fills
// loaded->length and stored_length. 1, 0 or kEntryTooLarge.
static int AppendFile(const Entry* entry, FILE* archive, long long archive_position, LoadedEntry* loaded)
{
    FILE* file = OpenEntryFile(entry, loaded);
    if (!file)
        return loaded->result;
    int result = 1;
    if (archive_position + loaded->length > MaxArchiveBytes()) {
        result = kEntryTooLarge;
    } else if (!CopyFileData(file, 0, archive, loaded->length)) {
        // Part of the file may have been appended: later entries go where this one began.
        SeekTo(archive, archive_position);
        result = 0;
    }
    fclose(file);
    loaded->stored_length = (size_t)loaded->length;
    return result;
}

// Appends an entry at archive_position and fills its ofs, sz and szc: a compressed
// entry from the stream its worker made, a stored one from its file. Frees the entry's
// buffers. 1, 0 or kEntryTooLarge.
static int StoreEntryData(int index, FILE* archive, long long archive_position, LoadedEntry* loaded)
{
    Entry* entry = &g_entry_table.entries[index];
    entry->ofs = (int32_t)archive_position;
    int result;
    if (!(entry->flags & 1))
        result = AppendFile(entry, archive, archive_position, loaded);
    else if (loaded->result == 1 && loaded->length > 0)
        result = AppendStream(archive, archive_position, loaded);
    else
        result = loaded->result;
    if (result == 1 && loaded->length > 0) {
        entry->sz = (int32_t)loaded->length;
        entry->szc = (int32_t)loaded->stored_length;
    }
    FreeLoadedEntry(loaded);
    return result;
}

// A compressed entry's worker half: open, measure, read and compress.
static void PrepareCompressedEntry(const Entry* entry, LoadedEntry* loaded)
{
    FILE* file = OpenEntryFile(entry, loaded);
    if (file)
        CompressEntryFile(file, loaded);
}

int WriteEntryData(int index, FILE* archive, long long archive_position)
{
    const Entry* entry = &g_entry_table.entries[index];
    LoadedEntry loaded = {0, 0, nullptr, 0, 0};
    if (entry->flags & 1)
        PrepareCompressedEntry(entry, &loaded);
    return StoreEntryData(index, archive, archive_position, &loaded);
}

// The FAT image of the table; *size receives its length. Null when out of memory.
static uint8_t* BuildFat(long long* size)
{
    long long total = 0;
    for (int32_t i = 0; i < g_entry_table.count; i++)
        total += (long long)strlen(g_entry_table.entries[i].name) + 17;
    *size = total;
    if (total > kMaxArchiveBytes)
        return nullptr;
    uint8_t* fat = (uint8_t*)malloc(total ? (size_t)total : 1);
    if (!fat)
        return nullptr;
    uint8_t* p = fat;
    for (int32_t i = 0; i < g_entry_table.count; i++) {
        const Entry* e = &g_entry_table.entries[i];
        PutLe32(p, e->flags);
        PutLe32(p + 4, (uint32_t)e->ofs);
        PutLe32(p + 8, (uint32_t)e->szc);
        PutLe32(p + 12, (uint32_t)e->sz);
        size_t name_length = strlen(e->name) + 1;
        memcpy(p + 16, e->name, name_length);
        p += 16 + name_length;
    }
    if (p - fat != total) {
        free(fat);
        return nullptr;
    }
    return fat;
}

static int WriteHeaderAt0(FILE* archive)
{
    uint8_t image[kHeaderSizeV2];
    EncodeHeader(&g_archive_header, image);
    return fwrite(image, 1, sizeof image, archive) == sizeof image;
}

// Bytes of file data and streams that may wait in memory for the writer.
const long long kPackBudgetBytes = 64ll << 20;

struct PackRun {
    FILE* archive;
    long long archive_length;
    int errors;
    long long total_unpacked;
    long long total_stored;
    std::vector<LoadedEntry> loaded;
};

static void ProduceEntry(OrderedWork* work, int32_t index, void* context)
{
    PackRun* run = (PackRun*)context;
    const Entry* entry = &g_entry_table.entries[index];
    LoadedEntry* loaded = &run->loaded[(size_t)index];
    if (!(entry->flags & 1))
        return;  // the writer copies stored files itself
    FILE* file = OpenEntryFile(entry, loaded);
    if (!file)
        return;
    if (WorkStopped(work)) {
        fclose(file);
        return;
    }
    loaded->budget = CompressBudget(loaded->length);
    AcquireBudget(work, index, loaded->budget);
    CompressEntryFile(file, loaded);
    // Only the stream waits for the writer: give the rest of the budget back now.
    long long kept = loaded->packed ? (long long)loaded->stored_length : 0;
    ReleaseBudget(work, loaded->budget - kept);
    loaded->budget = kept;
}

// Writes one entry in table order with its log line and progress step. Returns 0 after a
// too-large entry, which stops the pack at once.
static int ConsumeEntry(OrderedWork* work, int32_t index, void* context)
{
    PackRun* run = (PackRun*)context;
    Entry* entry = &g_entry_table.entries[index];
    LoadedEntry* loaded = &run->loaded[(size_t)index];
    long long budget = loaded->budget;
    LogAppend(entry->name);
    LogAppend("  .....  ");
    int result = StoreEntryData(index, run->archive, run->archive_length, loaded);
    ReleaseBudget(work, budget);
    if (result == kEntryTooLarge) {
        LogAppend("FAILED\r\n");
        LogTooLarge(entry->name);
        ProgressStep();
        return 0;
    }
    if (result == 1) {
        if (entry->flags & 1) {
            LogFormat("ok %lld%%", EntryPercent(entry->sz, entry->szc));
            LogFormat("       [ ofs=%i sz=%i szc=%i ]", entry->ofs, entry->sz, entry->szc);
        } else {
            LogAppend("ok");
            LogFormat("       [ ofs=%i sz=%i szc=NA ]", entry->ofs, entry->sz);
        }
        LogAppend("\r\n");
        run->total_unpacked += entry->sz;
        run->total_stored += entry->szc;
        run->archive_length += entry->szc;
    } else {
        run->errors++;
        LogAppend("FAILED\r\n");
    }
    ProgressStep();
    return 1;
}

// Step 9 of a pack: every entry's data, compressed on worker threads and appended in
// table order. Returns 0 when a too-large entry stopped the pack.
static int WriteAllEntries(PackRun* run)
{
    run->loaded.assign((size_t)g_entry_table.count, LoadedEntry{0, 0, nullptr, 0, 0});
    OrderedJob job = {};
    job.count = g_entry_table.count;
    job.threads = EngineThreadCount();
    job.budget_bytes = kPackBudgetBytes;
    job.produce = ProduceEntry;
    job.consume = ConsumeEntry;
    job.context = run;
    int completed = RunOrderedJob(&job);
    // Entries read ahead of a stop are never written.
    for (LoadedEntry& loaded : run->loaded)
        FreeLoadedEntry(&loaded);
    return completed;
}

// Steps 12 to 17: the FAT behind the data. Returns 1, or 0 after logging why not.
static int WriteFat(FILE* archive, long long archive_length, const char* output_path, const char* password)
{
    g_archive_header.fat_offset = (int32_t)archive_length;
    long long fat_size = 0;
    uint8_t* fat = BuildFat(&fat_size);
    if (!fat) {
        LogAppend("ERROR: unexpected error #1.\r\n");
        return 0;
    }
    g_archive_header.fat_size = (int32_t)fat_size;
    size_t capacity = CompressBound((size_t)fat_size);
    uint8_t* packed = (uint8_t*)malloc(capacity);
    size_t packed_length = 0;
    if (!packed || !CompressBlock(fat, (size_t)fat_size, packed, capacity, &packed_length)) {
        LogAppend("ERROR: can not compress FAT.\r\n");
        free(packed);
        free(fat);
        return 0;
    }
    free(fat);
    if (archive_length + (long long)packed_length > MaxArchiveBytes()) {
        LogTooLarge(output_path);
        free(packed);
        return 0;
    }
    g_archive_header.fat_packed_size = (int32_t)packed_length;
    g_archive_header.fat_checksum = FatChecksum(packed, packed_length);
    g_archive_header.protection_word = g_engine_settings.password_hash_given
                                           ? ProtectionWordFromHash(&g_archive_header, g_engine_settings.password_hash)
                                           : ProtectionWord(&g_archive_header, password);
    int written = WriteAll(archive, packed, packed_length);
    free(packed);
    if (!written) {
        LogAppend("ERROR: error writing FAT.\r\n");
        return 0;
    }
    return 1;
}

int PackFolder(const char* folder_name, const char* output_path, const char* no_compress_text,
               const char* password)
{
    if (!ClaimEntryTable("BUG#1\r\n"))
        return 0;
    BuildNoCompressList(no_compress_text);
    memcpy(g_archive_header.magic, "PAK", 3);
    g_archive_header.version = 2;
    g_archive_header.file_count = 0;
    g_archive_header.fat_offset = kHeaderSizeV2;
    g_archive_header.fat_packed_size = 0;
    g_archive_header.fat_size = 0;
    g_archive_header.fat_checksum = 0;
    g_archive_header.protection_word = 0;

    std::string root = std::string(folder_name ? folder_name : "") + "\\";
    if (!CollectEntries(root.c_str())) {
        LogAppend("ERROR: out of memory while scanning the input folder.\r\n");
        ReleaseEntryTable();
        return 0;
    }
    if (g_entry_table.count == 0) {
        LogAppend("ERROR: no input files found.\r\n");
        ReleaseEntryTable();
        return 0;
    }
    g_archive_header.file_count = g_entry_table.count;
    FILE* archive = OpenFile(output_path, "wb");
    if (!archive) {
        LogAppend("ERROR: can't create output file.\r\n");
        ReleaseEntryTable();
        return 0;
    }
    uint8_t image[kHeaderSizeV2];
    EncodeHeader(&g_archive_header, image);
    if (!WriteAll(archive, image, sizeof image)) {
        LogAppend("ERROR: can't write output file: ");
        LogAppend(output_path);
        LogAppend("\r\n");
        ReleaseEntryTable();
        fclose(archive);
        return 0;
    }

    LogAppend("\r\n");
    PackRun run;
    run.archive = archive;
    run.archive_length = kHeaderSizeV2;
    run.errors = 0;
    run.total_unpacked = 0;
    run.total_stored = 0;
    ProgressBegin((unsigned)g_entry_table.count);
    if (!WriteAllEntries(&run)) {
        ReleaseEntryTable();
        fclose(archive);
        return 0;
    }

    LogFormat("\r\ndone: %i files\r\n", g_archive_header.file_count);
    LogFormat("reduced to: %lld%%\r\n", TotalPercent(run.total_unpacked, run.total_stored));
    LogFormat("size: %lld (%.02fMB)  >  %lld (%.02fMB)\r\n", run.total_unpacked, Megabytes(run.total_unpacked),
              run.total_stored, Megabytes(run.total_stored));
    if (run.errors) {
        LogFormat("\r\n%i errors found!\r\n", run.errors);
        ReleaseEntryTable();
        fclose(archive);
        return 0;
    }

    int fat_written = WriteFat(archive, run.archive_length, output_path, password);
    ReleaseEntryTable();
    // A close that fails may have lost buffered bytes: the archive is not complete.
    int closed = fclose(archive) == 0;
    if (!fat_written)
        return 0;
    if (!closed) {
        LogAppend("ERROR: error writing FAT.\r\n");
        return 0;
    }

    archive = OpenFile(output_path, "r+b");
    int rewritten = archive && WriteHeaderAt0(archive);
    if (archive && fclose(archive) != 0)
        rewritten = 0;
    if (!rewritten) {
        LogAppend("ERROR: unexpected error #2.\r\n");
        return 0;
    }
    if ((password && password[0]) || g_engine_settings.password_hash_given)
        LogAppend("\r\nThe game archive is protected by a password.\r\n");
    LogAppend("\r\nPack successful!\r\n");
    return 1;
}
