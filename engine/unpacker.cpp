// Reading PAK archives (versions 1 and 2) and extracting their entries.
#include "engine/unpacker.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/byte_order.h"
#include "engine/deflate_codec.h"
#include "engine/engine_settings.h"
#include "engine/file_system.h"
#include "engine/name_codepage.h"
#include "engine/pak_format.h"
#include "report/report.h"

long long g_archive_length = 0;

// DEFLATE cannot expand data by more than about 1032 to 1, so a declared size beyond
// this bound is a lie that must not turn into a huge allocation.
static long long MaxInflatedSize(long long packed)
{
    return packed * 1032 + 64;
}

int ReadHeader(FILE* archive)
{
    uint8_t image[kHeaderSizeV2];
    int64_t length = FileLength(archive);
    if (length < 0)
        return 0;
    g_archive_length = length;
    if (fread(image, 1, 4, archive) != 4)
        return 0;
    if (memcmp(image, "PAK", 3) != 0 || (image[3] != 1 && image[3] != 2))
        return 0;
    int version = image[3];
    int size = version == 1 ? kHeaderSizeV1 : kHeaderSizeV2;
    memset(&g_archive_header, 0, sizeof g_archive_header);
    if (!SeekTo(archive, 0) || fread(image, 1, (size_t)size, archive) != (size_t)size)
        return 0;
    DecodeHeader(image, size, &g_archive_header);
    return version;
}

// Parses the unpacked FAT into the table. 1 when every record parsed, 0 otherwise.
static int ParseFat(const uint8_t* fat, int32_t fat_size)
{
    int32_t position = 0;
    while (position < fat_size - 17) {
        const uint8_t* record = fat + position;
        const uint8_t* name = record + kFatRecordFixed;
        const uint8_t* end = (const uint8_t*)memchr(name, 0, (size_t)(fat_size - position - kFatRecordFixed));
        if (!end)
            return 0;  // a name without its NUL runs off the end of the FAT
        Entry entry = {};
        entry.flags = GetLe32(record);
        entry.ofs = (int32_t)GetLe32(record + 4);
        entry.szc = (int32_t)GetLe32(record + 8);
        entry.sz = (int32_t)GetLe32(record + 12);
        entry.name = CopyString((const char*)name);
        entry.name_ok = 1;
        if (!entry.name || !AppendEntry(&entry, kFatGrowStep)) {
            free(entry.name);
            return 0;
        }
        position += (int32_t)(end - name) + 17;
    }
    return 1;
}

int LoadFat(FILE* archive)
{
    const ArchiveHeader* h = &g_archive_header;
    if (h->file_count == 0)
        return 1;
    if (h->fat_packed_size <= 0 || h->fat_size <= 0)
        return 0;
    // Declared sizes are checked before anything is allocated.
    if (h->file_count < 0 || h->fat_offset < 0 ||
        (long long)h->fat_offset + h->fat_packed_size > g_archive_length ||
        h->fat_size > MaxInflatedSize(h->fat_packed_size) || h->file_count > h->fat_size / 18)
        return 0;
    if (!SeekTo(archive, h->fat_offset))
        return 0;
    uint8_t* packed = (uint8_t*)malloc((size_t)h->fat_packed_size);
    if (!packed || fread(packed, 1, (size_t)h->fat_packed_size, archive) != (size_t)h->fat_packed_size ||
        FatChecksum(packed, (size_t)h->fat_packed_size) != h->fat_checksum) {
        free(packed);
        return 0;
    }
    uint8_t* fat = (uint8_t*)malloc((size_t)h->fat_size);
    if (!fat || !InflateBlock(packed, (size_t)h->fat_packed_size, fat, (size_t)h->fat_size)) {
        free(fat);
        free(packed);
        return 0;
    }
    int parsed = ParseFat(fat, h->fat_size);
    free(fat);
    free(packed);
    if (!parsed || g_entry_table.count != h->file_count) {
        ReleaseEntryTable();
        return 0;
    }
    return 1;
}

static int IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

int NameIsSafe(const char* name)
{
    if (!name || !name[0])
        return 0;
    if (IsSeparator(name[0]) || (name[1] == ':'))
        return 0;
    const char* component = name;
    for (const char* p = name;; p++) {
        if (*p == '\0' || IsSeparator(*p)) {
            if (p - component == 2 && component[0] == '.' && component[1] == '.')
                return 0;
            if (*p == '\0')
                break;
            component = p + 1;
        }
    }
    return !HostRejectsName(name);
}

// The host path of an archive name: converted from the archive's code page, with each
// backslash standing for the host's separator. 0 when the name cannot be converted.
static int HostPathOf(const char* name, std::string* host)
{
    if (!ArchiveToHostName(name, host)) {
        std::string message = std::string("cannot convert the archive name '") + name + "' from code page " +
                              NameCodepage();
        ReportWarning(message.c_str());
        return 0;
    }
    for (char& c : *host) {
        if (c == '\\')
            c = kHostSeparator;
    }
    return 1;
}

static void MakeParentFolders(std::string host)
{
    for (size_t i = 0; i < host.size(); i++) {
        if (host[i] == kHostSeparator) {
            host[i] = '\0';
            if (i > 0)
                MakeFolder(host.c_str());
            host[i] = kHostSeparator;
        }
    }
}

void MakeParentDirs(const char* name)
{
    std::string host;
    if (!name || !name[0] || !HostPathOf(name, &host))
        return;
    MakeParentFolders(host);
}

// Steps 6 to 9 of an extraction: reads the entry's data and writes it to the open file.
static int CopyEntryData(const Entry* entry, FILE* archive, FILE* file)
{
    if (entry->szc <= 0 || entry->sz < 0 || entry->ofs < 0)
        return 0;
    if ((long long)entry->ofs + entry->szc > g_archive_length)
        return 0;
    int compressed = entry->flags & 1;
    if (compressed && entry->sz > MaxInflatedSize(entry->szc))
        return 0;
    uint8_t* data = (uint8_t*)malloc((size_t)entry->szc);
    if (!data || fread(data, 1, (size_t)entry->szc, archive) != (size_t)entry->szc) {
        free(data);
        return 0;
    }
    int ok;
    if (compressed) {
        uint8_t* out = (uint8_t*)malloc((size_t)entry->sz);
        ok = out && InflateBlock(data, (size_t)entry->szc, out, (size_t)entry->sz) &&
             fwrite(out, 1, (size_t)entry->sz, file) == (size_t)entry->sz;
        free(out);
    } else {
        ok = fwrite(data, 1, (size_t)entry->szc, file) == (size_t)entry->szc;
    }
    free(data);
    return ok;
}

int ExtractEntry(int index, FILE* archive)
{
    const Entry* entry = &g_entry_table.entries[index];
    if (entry->ofs < 0 || !SeekTo(archive, entry->ofs))
        return 0;
    std::string host;
    if (!NameIsSafe(entry->name) || !HostPathOf(entry->name, &host) || !NameIsSafe(host.c_str()))
        return 0;
    MakeParentFolders(host);
    FILE* file = OpenFile(host.c_str(), "wb");
    if (!file)
        return 0;
    int ok = entry->sz == 0 ? 1 : CopyEntryData(entry, archive, file);
    // A close that fails may have lost the file's last bytes.
    if (fclose(file) != 0)
        ok = 0;
    return ok;
}

static int EntrySelected(const Entry* entry)
{
    if (!g_engine_settings.select_entry)
        return 1;
    return g_engine_settings.select_entry(entry->name, g_engine_settings.select_context);
}

int UnpackArchive(const char* archive_path)
{
    FILE* archive = OpenFile(archive_path, "rb");
    if (!archive) {
        LogAppend("ERROR: can't open input file.\r\n");
        return 0;
    }
    if (!ClaimEntryTable("BUG#2\r\n")) {
        fclose(archive);
        return 0;
    }
    if (!ReadHeader(archive)) {
        LogAppend("ERROR: unknown header.\r\n");
        fclose(archive);
        return 0;
    }
    if (!LoadFat(archive)) {
        LogAppend("ERROR: broken FAT.\r\n");
        fclose(archive);
        return 0;
    }
    LogAppend("\r\n");
    int32_t selected = 0;
    for (int32_t i = 0; i < g_entry_table.count; i++)
        selected += EntrySelected(&g_entry_table.entries[i]);
    ProgressBegin((unsigned)selected);

    int errors = 0;
    long long written = 0;
    for (int32_t i = 0; i < g_entry_table.count; i++) {
        const Entry* entry = &g_entry_table.entries[i];
        if (!EntrySelected(entry))
            continue;
        LogAppend(entry->name);
        LogAppend("  .....  ");
        if (ExtractEntry(i, archive)) {
            written += entry->sz;
            LogAppend("ok\r\n");
        } else {
            errors++;
            LogAppend("FAILED\r\n");
        }
        ProgressStep();
    }
    LogFormat("\r\ndone: %i files.\r\n", selected);
    LogFormat("size: %lld (%.02fMB) written.\r\n", written, (double)written / 1048576.0);
    ReleaseEntryTable();
    if (errors) {
        LogFormat("\r\n%i errors found!\r\n", errors);
        fclose(archive);
        return 0;
    }
    fclose(archive);
    LogAppend("\r\nUnpack successful!\r\n");
    return 1;
}
