// Packing a folder into a version-2 PAK archive.
#include "engine/packer.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/byte_order.h"
#include "engine/deflate_codec.h"
#include "engine/engine_settings.h"
#include "engine/file_system.h"
#include "engine/folder_scan.h"
#include "engine/no_compress.h"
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

int WriteEntryData(int index, FILE* archive, long long archive_position)
{
    Entry* entry = &g_entry_table.entries[index];
    entry->ofs = (int32_t)archive_position;
    if (!entry->name_ok)
        return 0;
    FILE* file = OpenFile(entry->path ? entry->path : entry->name, "rb");
    if (!file)
        return 0;
    int64_t length = FileLength(file);
    if (length < 0) {
        fclose(file);
        return 0;
    }
    if (length == 0) {
        fclose(file);
        return 1;
    }
    long long limit = MaxArchiveBytes();
    if (length > limit) {
        fclose(file);
        return kEntryTooLarge;
    }
    uint8_t* data = (uint8_t*)malloc((size_t)length);
    if (!data || fread(data, 1, (size_t)length, file) != (size_t)length) {
        free(data);
        fclose(file);
        return 0;
    }
    fclose(file);

    const uint8_t* stored = data;
    size_t stored_length = (size_t)length;
    uint8_t* packed = nullptr;
    if (entry->flags & 1) {
        size_t capacity = CompressBound((size_t)length);
        packed = (uint8_t*)malloc(capacity);
        if (!packed || !CompressBlock(data, (size_t)length, packed, capacity, &stored_length)) {
            free(packed);
            free(data);
            return 0;
        }
        stored = packed;
    }
    int result = 1;
    if (archive_position + (long long)stored_length > limit)
        result = kEntryTooLarge;
    else if (!WriteAll(archive, stored, stored_length))
        result = 0;
    if (result == 1) {
        entry->sz = (int32_t)length;
        entry->szc = (int32_t)stored_length;
    }
    free(packed);
    free(data);
    return result;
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

static void LogTooLarge(const char* what)
{
    LogAppend("ERROR: too large for a PAK archive (2 GiB at most): ");
    LogAppend(what);
    LogAppend("\r\n");
}

// Step 9 of a pack: every entry's data, its log line and its progress step. Returns 1,
// or 0 after a too-large entry (which stops the pack at once). Counts into the totals.
static int WriteAllEntries(FILE* archive, long long* archive_length, int* errors, long long* total_unpacked,
                           long long* total_stored)
{
    for (int32_t i = 0; i < g_entry_table.count; i++) {
        Entry* entry = &g_entry_table.entries[i];
        LogAppend(entry->name);
        LogAppend("  .....  ");
        int result = WriteEntryData(i, archive, *archive_length);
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
            *total_unpacked += entry->sz;
            *total_stored += entry->szc;
            *archive_length += entry->szc;
        } else {
            (*errors)++;
            LogAppend("FAILED\r\n");
        }
        ProgressStep();
    }
    return 1;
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
    g_archive_header.protection_word = ProtectionWord(&g_archive_header, password);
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
    int errors = 0;
    long long total_unpacked = 0, total_stored = 0, archive_length = kHeaderSizeV2;
    ProgressBegin((unsigned)g_entry_table.count);
    if (!WriteAllEntries(archive, &archive_length, &errors, &total_unpacked, &total_stored)) {
        ReleaseEntryTable();
        fclose(archive);
        return 0;
    }

    LogFormat("\r\ndone: %i files\r\n", g_archive_header.file_count);
    LogFormat("reduced to: %lld%%\r\n", TotalPercent(total_unpacked, total_stored));
    LogFormat("size: %lld (%.02fMB)  >  %lld (%.02fMB)\r\n", total_unpacked, Megabytes(total_unpacked), total_stored,
              Megabytes(total_stored));
    if (errors) {
        LogFormat("\r\n%i errors found!\r\n", errors);
        ReleaseEntryTable();
        fclose(archive);
        return 0;
    }

    int fat_written = WriteFat(archive, archive_length, output_path, password);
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
    if (password && password[0])
        LogAppend("\r\nThe game archive is protected by a password.\r\n");
    LogAppend("\r\nPack successful!\r\n");
    return 1;
}
