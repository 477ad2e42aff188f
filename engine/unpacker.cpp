// Reading PAK archives (versions 1 and 2) and extracting their entries.
#include "engine/unpacker.h"

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/byte_order.h"
#include "engine/deflate_codec.h"
#include "engine/engine_settings.h"
#include "engine/file_system.h"
#include "engine/name_codepage.h"
#include "engine/ordered_work.h"
#include "engine/pak_format.h"
#include "report/report.h"

long long g_archive_length = 0;

// DEFLATE cannot expand data by more than about 1032 to 1, so a declared size beyond
// this bound is a lie that must not turn into a huge allocation.
long long MaxInflatedSize(long long packed)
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
    // A stored entry's bytes go from the archive to the file without a buffer of ours.
    if (!(entry->flags & 1))
        return CopyFileData(archive, entry->ofs, file, entry->szc);
    if (entry->sz > MaxInflatedSize(entry->szc))
        return 0;
    uint8_t* data = (uint8_t*)malloc((size_t)entry->szc);
    if (!data || fread(data, 1, (size_t)entry->szc, archive) != (size_t)entry->szc) {
        free(data);
        return 0;
    }
    uint8_t* out = (uint8_t*)malloc((size_t)entry->sz);
    int ok = out && InflateBlock(data, (size_t)entry->szc, out, (size_t)entry->sz) &&
             fwrite(out, 1, (size_t)entry->sz, file) == (size_t)entry->sz;
    free(out);
    free(data);
    return ok;
}

// Extraction of one entry to the host path already derived from its name (empty when
// the name could not be converted). Steps 1 to 10 of an extraction.
static int ExtractEntryTo(const Entry* entry, const std::string& host, FILE* archive)
{
    if (entry->ofs < 0 || !SeekTo(archive, entry->ofs))
        return 0;
    if (!NameIsSafe(entry->name) || host.empty() || !NameIsSafe(host.c_str()))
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

int ExtractEntry(int index, FILE* archive)
{
    const Entry* entry = &g_entry_table.entries[index];
    std::string host;
    if (entry->name && entry->name[0] && !HostPathOf(entry->name, &host))
        host.clear();
    return ExtractEntryTo(entry, host, archive);
}

static int EntrySelected(const Entry* entry)
{
    if (!g_engine_settings.select_entry)
        return 1;
    return g_engine_settings.select_entry(entry->name, g_engine_settings.select_context);
}

// One unpack: what the workers share and what the caller counts.
struct UnpackRun {
    const char* archive_path;
    std::vector<FILE*> archives;     // one open archive per worker
    std::vector<std::string> hosts;  // each entry's host path
    std::vector<char> selected;
    std::vector<char> results;
    std::vector<int32_t> must_follow;
    int errors;
    long long written;
};

// Two entries conflict when they name the same file, or one's name is a folder on the
// other's path: their order decides what ends up on disk, so the later one waits. Bytes
// from 0x80 up all compare equal here (the host may fold their case), which can only add
// waits, never lose one.
static std::string ConflictKey(const std::string& host, size_t length)
{
    std::string key = host.substr(0, length);
    for (char& c : key) {
        unsigned char b = (unsigned char)c;
        if (b >= 'A' && b <= 'Z')
            c = (char)(b - 'A' + 'a');
        else if (b >= 0x80)
            c = (char)0x80;
    }
    return key;
}

static void PlanConflicts(UnpackRun* run)
{
    std::map<std::string, int32_t> last_file, last_folder_user;
    for (int32_t i = 0; i < g_entry_table.count; i++) {
        int32_t after = -1;
        const std::string& host = run->hosts[(size_t)i];
        if (run->selected[(size_t)i] && !host.empty()) {
            std::string key = ConflictKey(host, host.size());
            auto f = last_file.find(key);
            if (f != last_file.end())
                after = std::max(after, f->second);
            auto u = last_folder_user.find(key);
            if (u != last_folder_user.end())
                after = std::max(after, u->second);
            for (size_t k = 0; k < host.size(); k++) {
                if (host[k] != kHostSeparator || k == 0)
                    continue;
                std::string folder = ConflictKey(host, k);
                auto g = last_file.find(folder);
                if (g != last_file.end())
                    after = std::max(after, g->second);
                last_folder_user[folder] = i;
            }
            last_file[key] = i;
        }
        run->must_follow[(size_t)i] = after;
    }
}

static int32_t MustFollow(int32_t index, void* context)
{
    return ((UnpackRun*)context)->must_follow[(size_t)index];
}

static void ProduceExtraction(OrderedWork*, int32_t index, void* context)
{
    UnpackRun* run = (UnpackRun*)context;
    if (!run->selected[(size_t)index])
        return;
    FILE*& archive = run->archives[(size_t)WorkerSlot()];
    if (!archive)
        archive = OpenFile(run->archive_path, "rb");
    const Entry* entry = &g_entry_table.entries[index];
    run->results[(size_t)index] = archive && ExtractEntryTo(entry, run->hosts[(size_t)index], archive);
}

static int ConsumeExtraction(OrderedWork*, int32_t index, void* context)
{
    UnpackRun* run = (UnpackRun*)context;
    if (!run->selected[(size_t)index])
        return 1;
    const Entry* entry = &g_entry_table.entries[index];
    LogAppend(entry->name);
    LogAppend("  .....  ");
    if (run->results[(size_t)index]) {
        run->written += entry->sz;
        LogAppend("ok\r\n");
    } else {
        run->errors++;
        LogAppend("FAILED\r\n");
    }
    ProgressStep();
    return 1;
}

// Step 6 of an unpack: every selected entry extracted on worker threads and logged in
// FAT order. Returns the number of selected entries.
static int32_t ExtractAllEntries(const char* archive_path, FILE* archive, UnpackRun* run)
{
    size_t count = (size_t)g_entry_table.count;
    run->archive_path = archive_path;
    run->hosts.assign(count, std::string());
    run->selected.assign(count, 0);
    run->results.assign(count, 0);
    run->must_follow.assign(count, -1);
    int32_t selected = 0;
    for (size_t i = 0; i < count; i++) {
        const Entry* entry = &g_entry_table.entries[i];
        run->selected[i] = (char)EntrySelected(entry);
        selected += run->selected[i];
        if (run->selected[i] && entry->name[0] && !HostPathOf(entry->name, &run->hosts[i]))
            run->hosts[i].clear();
    }
    PlanConflicts(run);
    ProgressBegin((unsigned)selected);

    OrderedJob job = {};
    job.count = g_entry_table.count;
    job.threads = EngineThreadCount();
    job.produce = ProduceExtraction;
    job.consume = ConsumeExtraction;
    job.must_follow = MustFollow;
    job.context = run;
    run->archives.assign((size_t)(job.threads > 0 ? job.threads : 1), nullptr);
    run->archives[0] = archive;
    RunOrderedJob(&job);
    for (size_t slot = 1; slot < run->archives.size(); slot++) {
        if (run->archives[slot])
            fclose(run->archives[slot]);
    }
    return selected;
}

int OpenArchiveIndex(const char* archive_path, FILE** archive)
{
    *archive = OpenFile(archive_path, "rb");
    if (!*archive) {
        LogAppend("ERROR: can't open input file.\r\n");
        return 0;
    }
    if (!ClaimEntryTable("BUG#2\r\n")) {
        fclose(*archive);
        return 0;
    }
    if (!ReadHeader(*archive)) {
        LogAppend("ERROR: unknown header.\r\n");
        fclose(*archive);
        return 0;
    }
    if (!LoadFat(*archive)) {
        LogAppend("ERROR: broken FAT.\r\n");
        fclose(*archive);
        return 0;
    }
    return 1;
}

int UnpackArchive(const char* archive_path)
{
    FILE* archive = nullptr;
    if (!OpenArchiveIndex(archive_path, &archive))
        return 0;
    LogAppend("\r\n");
    UnpackRun run;
    run.errors = 0;
    run.written = 0;
    int32_t selected = ExtractAllEntries(archive_path, archive, &run);
    LogFormat("\r\ndone: %i files.\r\n", selected);
    LogFormat("size: %lld (%.02fMB) written.\r\n", run.written, (double)run.written / 1048576.0);
    ReleaseEntryTable();
    fclose(archive);
    if (run.errors) {
        LogFormat("\r\n%i errors found!\r\n", run.errors);
        return 0;
    }
    LogAppend("\r\nUnpack successful!\r\n");
    return 1;
}
