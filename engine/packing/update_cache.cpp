// The update cache's key, place, bytes, and reading and writing its file.
#include "engine/packing/update_cache.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "engine/compression/chunked_deflate.h"
#include "engine/compression/deflate_codec.h"
#include "engine/compression/parallel_block.h"
#include "engine/format/byte_order.h"
#include "engine/format/name_codepage.h"
#include "engine/format/name_hash.h"
#include "engine/platform/cache_folder.h"
#include "engine/platform/file_system.h"
#include "engine/platform/temp_files.h"
#include "pak_version.h"
#include "report/report.h"


// The first bytes of a cache file; the digit is the layout's version.
static const char kCacheMagic[8] = {'P', 'A', 'K', 'U', 'P', 'D', 'C', '2'};
// This tool's folder under the user's cache folder.
static const char kCacheFolderName[] = "pak";
// A cache larger than this is not read (it would hold millions of entries): a pack's memory
// stays bounded whatever lies in the cache folder.
const int64_t kMaxCacheBytes = 256ll << 20;
// The folder's bound, as compilers' caches keep one: at most this many archives' files and
// bytes together, the least recently used leaving first.
const size_t kMaxCacheFiles = 1000;
const int64_t kMaxCacheFolderBytes = 256ll << 20;
// How old a save's temporary must be, against the newest record, to be taken for one left by
// a save that was killed.
const int64_t kLeftoverAgeNs = 3600ll * 1000000000ll;
// The name every cache file ends with.
static const char kCacheFileSuffix[] = ".cache";

std::string UpdateWriterKey(long long whole_file_bytes, const char* no_compress_key, int level)
{
    return std::string("pak ") + PAK_VERSION + "; libdeflate " + LIBDEFLATE_VERSION_STRING + "; zlib " +
           ZLIB_VERSION + "; level " + std::to_string(level) + "; whole " +
           std::to_string(whole_file_bytes) + "; piece " + std::to_string(kDeflateChunkBytes) + "; held pieces " +
           std::to_string(kParallelBlockMinBytes) + "/" + std::to_string(kParallelPieceBytes) + "; codepage " +
           NameCodepage() + "; no-compress " + (no_compress_key ? no_compress_key : "");
}

static std::string CacheFolder()
{
    std::string base;
    if (!UserCacheFolder(&base))
        return std::string();
    return base + kHostSeparator + kCacheFolderName;
}

std::string UpdateCachePath(const std::string& archive_path)
{
    std::string folder = CacheFolder();
    if (folder.empty())
        return std::string();
    char name[32];
    snprintf(name, sizeof name, "%016llx%s", (unsigned long long)NameHash(archive_path),
             kCacheFileSuffix);
    return folder + kHostSeparator + name;
}

static void PutWord(std::string* out, uint32_t value)
{
    uint8_t bytes[4];
    PutLe32(bytes, value);
    out->append((const char*)bytes, 4);
}

static void PutText(std::string* out, const std::string& text)
{
    PutWord(out, (uint32_t)text.size());
    out->append(text);
}

static void PutWide(std::string* out, uint64_t value)
{
    PutWord(out, (uint32_t)(value & 0xFFFFFFFFu));
    PutWord(out, (uint32_t)(value >> 32));
}

static void PutStamp(std::string* out, const FileStamp& stamp)
{
    PutWide(out, (uint64_t)stamp.size);
    PutWide(out, (uint64_t)stamp.modified_ns);
    PutWide(out, (uint64_t)stamp.changed_ns);
    PutWide(out, stamp.inode);
    PutWide(out, stamp.device);
}

std::string EncodeUpdateCache(const UpdateCache& cache)
{
    std::string out(kCacheMagic, sizeof kCacheMagic);
    PutText(&out, cache.writer);
    PutText(&out, cache.archive_path);
    PutWide(&out, (uint64_t)cache.archive_length);
    out.append((const char*)cache.header, sizeof cache.header);
    PutWide(&out, (uint64_t)cache.stamped_ns);
    PutWord(&out, cache.archive_known);
    PutStamp(&out, cache.archive_stamp);
    PutWord(&out, (uint32_t)cache.entries.size());
    for (const CachedEntry& entry : cache.entries) {
        PutWord(&out, entry.flags);
        PutWord(&out, (uint32_t)entry.ofs);
        PutWord(&out, (uint32_t)entry.szc);
        PutWord(&out, (uint32_t)entry.sz);
        PutWord(&out, entry.content_crc);
        PutWord(&out, entry.stored_crc);
        PutWord(&out, entry.known);
        PutStamp(&out, entry.stamp);
        PutText(&out, entry.name);
    }
    PutWord(&out, UpdateCrc32(0, (const uint8_t*)out.data(), out.size()));
    return out;
}

// Reads the cache's bytes front to back, every length checked against what remains.
struct CacheReader {
    const uint8_t* at;
    size_t left;
    int Word(uint32_t* value)
    {
        if (left < 4)
            return 0;
        *value = GetLe32(at);
        at += 4;
        left -= 4;
        return 1;
    }
    int Bytes(void* out, size_t n)
    {
        if (left < n)
            return 0;
        for (size_t i = 0; i < n; i++)
            ((uint8_t*)out)[i] = at[i];
        at += n;
        left -= n;
        return 1;
    }
    int Wide(uint64_t* value)
    {
        uint32_t low = 0, high = 0;
        if (!Word(&low) || !Word(&high))
            return 0;
        *value = ((uint64_t)high << 32) | low;
        return 1;
    }
    int Wide(int64_t* value)
    {
        uint64_t bits = 0;
        if (!Wide(&bits))
            return 0;
        *value = (int64_t)bits;
        return 1;
    }
    int Stamp(FileStamp* stamp)
    {
        return Wide(&stamp->size) && Wide(&stamp->modified_ns) && Wide(&stamp->changed_ns) && Wide(&stamp->inode) &&
               Wide(&stamp->device);
    }
    int Text(std::string* text)
    {
        uint32_t n = 0;
        if (!Word(&n) || left < n)
            return 0;
        text->assign((const char*)at, n);
        at += n;
        left -= n;
        return 1;
    }
};

// The smallest record: seven words, the stamp's five wide words and a name's length.
const size_t kCachedEntryMinBytes = 7 * 4 + 5 * 8 + 4;

// Reads the part of a cache before its records: the writer, the archive's path, length
// and header, and the time of the stamps.
static int ReadCacheHead(CacheReader* reader, UpdateCache* cache)
{
    return reader->Text(&cache->writer) && reader->Text(&cache->archive_path) &&
           reader->Wide(&cache->archive_length) && reader->Bytes(cache->header, sizeof cache->header) &&
           reader->Wide(&cache->stamped_ns) && reader->Word(&cache->archive_known) &&
           reader->Stamp(&cache->archive_stamp);
}

int DecodeUpdateCache(const uint8_t* bytes, size_t length, UpdateCache* cache)
{
    if (length < sizeof kCacheMagic + 4 || std::string((const char*)bytes, sizeof kCacheMagic) !=
                                               std::string(kCacheMagic, sizeof kCacheMagic))
        return 0;
    if (GetLe32(bytes + length - 4) != UpdateCrc32(0, bytes, length - 4))
        return 0;
    CacheReader reader = {bytes + sizeof kCacheMagic, length - sizeof kCacheMagic - 4};
    uint32_t count = 0;
    if (!ReadCacheHead(&reader, cache) || !reader.Word(&count))
        return 0;
    if (count > reader.left / kCachedEntryMinBytes)
        return 0;
    cache->entries.assign(count, CachedEntry());
    for (CachedEntry& entry : cache->entries) {
        uint32_t ofs = 0, szc = 0, sz = 0;
        FileStamp& stamp = entry.stamp;
        if (!reader.Word(&entry.flags) || !reader.Word(&ofs) || !reader.Word(&szc) || !reader.Word(&sz) ||
            !reader.Word(&entry.content_crc) || !reader.Word(&entry.stored_crc) || !reader.Word(&entry.known) ||
            !reader.Stamp(&stamp) || !reader.Text(&entry.name))
            return 0;
        entry.ofs = (int32_t)ofs;
        entry.szc = (int32_t)szc;
        entry.sz = (int32_t)sz;
    }
    return reader.left == 0;
}

// The folder a cache file lies in.
static std::string FolderOf(const std::string& cache_path)
{
    size_t cut = cache_path.find_last_of(kHostSeparator == '/' ? "/" : "\\/");
    return cut == std::string::npos ? std::string() : cache_path.substr(0, cut);
}

// 1 when the folder is there and only this user can change it. A folder that cannot be
// made costs the reuse alone; one that others can change is said once per process, and
// the packs go on without their cache.
static int UsableCacheFolder(const std::string& folder, const ReportSink* sink)
{
    static std::atomic<int> warned{0};
    std::string reason;
    int usable = PrepareOwnCacheFolder(folder, &reason);
    if (usable == 1)
        return 1;
    if (usable < 0 && !warned.exchange(1)) {
        std::string message = "warning: the update cache in '" + folder + "' is not used: " + reason +
                              " (pack --update then compresses every file again)";
        ReportWarning(sink, message.c_str());
    }
    return 0;
}

int LoadUpdateCache(const std::string& cache_path, UpdateCache* cache, const ReportSink* sink)
{
    if (!UsableCacheFolder(FolderOf(cache_path), sink))
        return 0;
    int64_t length = 0;
    FILE* file = OpenCacheFile(cache_path, &length);
    if (!file)
        return 0;
    std::string bytes;
    if (length > 0 && length <= kMaxCacheBytes) {
        bytes.resize((size_t)length);
        if (ReadBytes(file, &bytes[0], bytes.size()) != bytes.size())
            bytes.clear();
    }
    CloseFile(file);
    return !bytes.empty() && DecodeUpdateCache((const uint8_t*)bytes.data(), bytes.size(), cache);
}

void BoundCacheFolder(const std::string& folder, size_t max_files, int64_t max_bytes)
{
    std::vector<CacheFileUse> files;
    if (!ListCacheFiles(folder, kCacheFileSuffix, &files))
        return;
    std::sort(files.begin(), files.end(),
              [](const CacheFileUse& a, const CacheFileUse& b) { return a.last_use > b.last_use; });
    size_t kept = 0;
    int64_t bytes = 0;
    for (const CacheFileUse& file : files) {
        if (kept < max_files && file.bytes <= max_bytes - bytes) {
            kept++;
            bytes += file.bytes;
        } else {
            RemoveFile(file.path.c_str());
        }
    }
    // The temporaries of saves that were killed before their rename (by a power cut or
    // SIGKILL: other ends remove their own). One an hour older than the newest record
    // belongs to no save still running.
    std::vector<CacheFileUse> leftovers;
    if (files.empty() || !ListCacheFiles(folder, kTempFileSuffix, &leftovers))
        return;
    for (const CacheFileUse& leftover : leftovers)
        if (leftover.last_use < files.front().last_use - kLeftoverAgeNs)
            RemoveFile(leftover.path.c_str());
}

int SaveUpdateCache(const std::string& cache_path, const UpdateCache& cache, const ReportSink* sink)
{
    std::string folder = FolderOf(cache_path);
    if (folder.empty() || !UsableCacheFolder(folder, sink))
        return 0;
    std::string bytes = EncodeUpdateCache(cache);
    TempFileHolder temp;
    std::string reason;
    temp.file = CreateTempBeside(cache_path, &temp.path, &reason);
    if (!temp.file || !WriteBytes(temp.file, bytes.data(), bytes.size()) || !temp.Commit(cache_path.c_str()))
        return 0;
    BoundCacheFolder(folder, kMaxCacheFiles, kMaxCacheFolderBytes);
    return 1;
}

// The head of a cache is read from its first bytes alone: the writer key and the path are
// far shorter than this.
const size_t kCacheHeadBytes = 16 << 10;

std::string FindCacheByIdentity(const std::string& writer, int64_t archive_length, const uint8_t* header,
                                const ReportSink* sink)
{
    std::string folder = CacheFolder();
    std::vector<CacheFileUse> files;
    if (folder.empty() || !UsableCacheFolder(folder, sink) || !ListCacheFiles(folder, kCacheFileSuffix, &files))
        return std::string();
    // Of several records of one archive (copies of it), the one used last.
    std::sort(files.begin(), files.end(),
              [](const CacheFileUse& a, const CacheFileUse& b) { return a.last_use > b.last_use; });
    std::vector<uint8_t> head(kCacheHeadBytes);
    for (const CacheFileUse& use : files) {
        int64_t length = 0;
        FILE* file = OpenCacheFile(use.path, &length, 0);
        if (!file)
            continue;
        size_t n = ReadBytes(file, head.data(), head.size());
        CloseFile(file);
        UpdateCache cache;
        CacheReader reader = {head.data() + sizeof kCacheMagic, n - std::min(n, sizeof kCacheMagic)};
        if (n < sizeof kCacheMagic || memcmp(head.data(), kCacheMagic, sizeof kCacheMagic) != 0 ||
            !ReadCacheHead(&reader, &cache))
            continue;
        if (cache.writer == writer && cache.archive_length == archive_length &&
            memcmp(cache.header, header, sizeof cache.header) == 0)
            return use.path;
    }
    return std::string();
}

// File times count in whole seconds on the coarser file systems, and the clock that sets
// them may lag the wall clock by a tick of the system's timer: the racy span reaches back
// to the start of the second of (a little before) the cache's writing.
const int64_t kSecondNs = 1000000000ll;
const int64_t kClockSlackNs = 100000000ll;

int StampIsRacy(const FileStamp& stamp, int64_t stamped_ns)
{
    int64_t from = stamped_ns - kClockSlackNs;
    from -= ((from % kSecondNs) + kSecondNs) % kSecondNs;
    return stamp.modified_ns >= from || stamp.changed_ns >= from;
}

int SameFileUnmodified(const FileStamp& a, const FileStamp& b)
{
    return a.size == b.size && a.modified_ns == b.modified_ns && a.inode == b.inode && a.device == b.device;
}

int SameStamp(const FileStamp& a, const FileStamp& b)
{
    return a.size == b.size && a.modified_ns == b.modified_ns && a.changed_ns == b.changed_ns &&
           a.inode == b.inode && a.device == b.device;
}
