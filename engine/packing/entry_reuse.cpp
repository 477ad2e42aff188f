// Reusing the stored entries of the archive a pack replaces, and the cache the pack leaves.
#include "engine/packing/entry_reuse.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include <zlib.h>

#include "engine/compression/chunked_deflate.h"
#include "engine/format/byte_order.h"
#include "engine/format/no_compress.h"
#include "engine/packing/engine_run.h"
#include "engine/packing/packer.h"
#include "engine/platform/file_replace.h"
#include "engine/platform/file_system.h"
#include "engine/reading/archive_index.h"
#include "report/report.h"

// Reads in which a large file and an old stream are hashed to check them, and the least a
// thread of its own is worth.
const size_t kReuseCheckPieceBytes = 1 << 20;
const int64_t kReuseHashPieceMinBytes = 16 << 20;

PackReuse::~PackReuse()
{
    if (old_archive)
        fclose(old_archive);
}

// The no-compress list as its tokens joined by spaces, for the writer key.
static std::string NoCompressKey(const NoCompressList* list)
{
    std::string key;
    for (int i = 0; i < kNoCompressSlots && list->slots[i][0]; i++) {
        if (!key.empty())
            key += ' ';
        key.append(list->slots[i], strnlen(list->slots[i], kNoCompressSlotSize));
    }
    return key;
}

// The old archive's index, read without a line in the log: an archive that cannot be read
// only means nothing is reused.
static int LoadOldIndex(FILE* archive, ArchiveHeader* header, EntryTable* table, int64_t* length)
{
    ArchiveIndex index = {header, table, 0, 0};
    if (ReadHeaderInto(&index, archive) != 2 || !LoadFatInto(&index, archive))
        return 0;
    *length = index.length;
    return 1;
}

// 1 when the cache was written by this build with these options for the archive at the
// target, of the length the pack read and with this header image.
static int CacheDescribes(const UpdateCache& cache, const PackReuse* reuse, const uint8_t* header_image)
{
    return cache.writer == reuse->writer && cache.archive_path == reuse->target &&
           cache.archive_length == reuse->old_length && memcmp(cache.header, header_image, kHeaderSizeV2) == 0;
}

// 1 when the cached record has the FAT words flags, ofs, szc and sz.
static int SameFatWords(const CachedEntry& cached, uint32_t flags, int32_t ofs, int32_t szc, int32_t sz)
{
    return cached.flags == flags && cached.ofs == ofs && cached.szc == szc && cached.sz == sz;
}

// The entry's hashes are the cached ones: its file and its stream are those the cache saw.
static void KeepCachedHashes(EntryHashes* hashes, const CachedEntry& cached)
{
    hashes->content_crc = cached.content_crc;
    hashes->stored_crc = cached.stored_crc;
    hashes->hashed = 1;
}

// 1 when the cache describes the archive just opened, as this pack would have written it.
static int CacheFitsArchive(const PackReuse* reuse, const EngineRun* run, const ArchiveHeader* old_header)
{
    uint8_t image[kHeaderSizeV2];
    EncodeHeader(old_header, image);
    // The protection word holds the password's hash: the same word means the same password.
    return CacheDescribes(reuse->old_cache, reuse, image) &&
           ProtectionWordFromHash(old_header, run->request.password_hash) == old_header->protection_word;
}

// The cache's entries that the old FAT holds with the same words, by name.
static std::unordered_map<std::string, int32_t> VouchedEntries(const PackReuse* reuse, const EntryTable* fat)
{
    std::unordered_map<std::string, int32_t> records;
    for (int32_t i = 0; i < fat->count; i++) {
        // A name recorded twice is left to be packed anew.
        auto placed = records.emplace(fat->entries[i].name, i);
        if (!placed.second)
            placed.first->second = -1;
    }
    std::unordered_map<std::string, int32_t> vouched;
    const std::vector<CachedEntry>& entries = reuse->old_cache.entries;
    for (size_t k = 0; k < entries.size(); k++) {
        const CachedEntry& cached = entries[k];
        auto found = records.find(cached.name);
        if (found == records.end() || found->second < 0)
            continue;
        const Entry& record = fat->entries[found->second];
        int same = SameFatWords(cached, record.flags, record.ofs, record.szc, record.sz);
        // The shortest zlib stream has a 2-byte header and a 4-byte trailer.
        int sound = cached.sz > 0 && cached.szc >= 6 && cached.ofs >= 0 &&
                    (int64_t)cached.ofs + cached.szc <= reuse->old_length;
        if (same && sound && EntryIsCompressed(&record))
            vouched.emplace(cached.name, (int32_t)k);
    }
    return vouched;
}

// The cached hashes of the entries an edit keeps, when the cache describes the archive the
// edit read as this build would have written it with these options: the next update can
// then still reuse them.
static void CarryCachedHashes(PackReuse* reuse, const EngineRun* run)
{
    UpdateCache cache;
    if (reuse->cache_path.empty() || !LoadUpdateCache(reuse->cache_path, &cache, run->request.sink) ||
        !CacheDescribes(cache, reuse, reuse->old_cache.header))
        return;
    std::unordered_map<std::string, const CachedEntry*> by_name;
    for (const CachedEntry& cached : cache.entries)
        by_name[cached.name] = &cached;
    for (int32_t i = 0; i < run->table->count; i++) {
        int32_t k = reuse->candidates[(size_t)i];
        if (k < 0)
            continue;
        const CachedEntry& old = reuse->old_cache.entries[(size_t)k];
        auto found = by_name.find(old.name);
        if (found == by_name.end())
            continue;
        if (SameFatWords(*found->second, old.flags, old.ofs, old.szc, old.sz))
            KeepCachedHashes(&reuse->hashes[(size_t)i], *found->second);
    }
}

// An edit's start: the archive it read must still be there, unchanged; the added entries
// take the methods the no-compress list gives their names.
static int BeginEdit(PackReuse* reuse, const EngineRun* run)
{
    reuse->old_archive = OpenFile(reuse->target.c_str(), "rb");
    ArchiveHeader header = {};
    uint8_t image[kHeaderSizeV2];
    int64_t length = -1;
    if (reuse->old_archive) {
        length = FileLength(reuse->old_archive);
        ArchiveIndex index = {&header, nullptr, 0, 0};
        if (ReadHeaderInto(&index, reuse->old_archive) == 0)
            length = -1;
    }
    EncodeHeader(&header, image);
    const ReportSink* sink = run->request.sink;
    if (length != reuse->old_length || memcmp(image, reuse->old_cache.header, sizeof image) != 0) {
        LogAppend(sink, "ERROR: the archive changed while it was edited: ");
        LogAppend(sink, reuse->target.c_str());
        LogAppend(sink, "\r\n");
        return 0;
    }
    EntryTable* table = run->table;
    for (int32_t i = 0; i < table->count; i++)
        if (reuse->candidates[(size_t)i] < 0)
            table->entries[i].flags = CompressionFlagIn(run->no_compress, table->entries[i].name);
    CarryCachedHashes(reuse, run);
    return 1;
}

int BeginReuse(PackReuse* reuse, const EngineRun* run, const std::string& target)
{
    const EntryTable* table = run->table;
    reuse->target = AbsolutePath(target);
    reuse->cache_path = UpdateCachePath(reuse->target);
    reuse->writer =
        UpdateWriterKey(RunWholeFileBytes(run), NoCompressKey(run->no_compress).c_str(), RunCompressionLevel(run));
    reuse->hashes.assign((size_t)table->count, EntryHashes{0, 0, 0, 0, 0});
    if (reuse->edit)
        return BeginEdit(reuse, run);
    reuse->candidates.assign((size_t)table->count, -1);
    if (!reuse->take_old || reuse->cache_path.empty() || !LoadUpdateCache(reuse->cache_path, &reuse->old_cache, run->request.sink))
        return 1;
    reuse->old_archive = OpenFile(reuse->target.c_str(), "rb");
    if (!reuse->old_archive)
        return 1;
    ArchiveHeader old_header = {};
    EntryTable fat = {};
    TableRelease release = {&fat};
    if (!LoadOldIndex(reuse->old_archive, &old_header, &fat, &reuse->old_length) ||
        !CacheFitsArchive(reuse, run, &old_header)) {
        fclose(reuse->old_archive);
        reuse->old_archive = nullptr;
        return 1;
    }
    std::unordered_map<std::string, int32_t> vouched = VouchedEntries(reuse, &fat);
    for (int32_t i = 0; i < table->count; i++) {
        const Entry& entry = table->entries[i];
        auto found = vouched.find(entry.name);
        if (found != vouched.end() && reuse->old_cache.entries[(size_t)found->second].flags == entry.flags)
            reuse->candidates[(size_t)i] = found->second;
    }
    return 1;
}

EntrySource SourceOf(const PackReuse* reuse, int32_t index)
{
    if (!reuse || (size_t)index >= reuse->candidates.size() || reuse->candidates[(size_t)index] < 0)
        return kSourceFile;
    return reuse->edit ? kSourceKept : kSourceOldStream;
}

int64_t KeptLength(const PackReuse* reuse, int32_t index)
{
    return reuse->old_cache.entries[(size_t)reuse->candidates[(size_t)index]].sz;
}

EntryHashes* HashesOf(PackReuse* reuse, int32_t index)
{
    return reuse ? &reuse->hashes[(size_t)index] : nullptr;
}

// The cached entry that may stand in for the table's entry at index, given its file's
// length and content CRC; null when there is none or the file is not that content.
static const CachedEntry* CandidateOf(const PackReuse* reuse, int32_t index, int64_t length)
{
    if (!reuse->old_archive || reuse->candidates[(size_t)index] < 0)
        return nullptr;
    const CachedEntry* cached = &reuse->old_cache.entries[(size_t)reuse->candidates[(size_t)index]];
    return cached->sz == length ? cached : nullptr;
}

// Marks the entry as taken from the old archive, with the cached hashes.
static void TakeCached(PackReuse* reuse, int32_t index, const CachedEntry* cached)
{
    KeepCachedHashes(&reuse->hashes[(size_t)index], *cached);
    reuse->hashes[(size_t)index].reused = 1;
}

int ReuseHeldEntry(PackReuse* reuse, int32_t index, const uint8_t* data, size_t length, size_t capacity,
                   ByteBuffer* stream, size_t* stream_length)
{
    EntryHashes* hashes = &reuse->hashes[(size_t)index];
    hashes->content_crc = UpdateCrc32(0, data, length);
    const CachedEntry* cached = CandidateOf(reuse, index, (int64_t)length);
    if (!cached || cached->content_crc != hashes->content_crc || (size_t)cached->szc > capacity)
        return 0;
    size_t szc = (size_t)cached->szc;
    ByteBuffer old(szc);
    if (!old.bytes)
        return 0;
    // The old bytes must be the stream the cache recorded, and of this very content.
    if (ReadAt(reuse->old_archive, cached->ofs, old.bytes, szc) != szc ||
        UpdateCrc32(0, old.bytes, szc) != cached->stored_crc ||
        GetBe32(old.bytes + szc - kZlibTrailerBytes) != UpdateAdler32(1, data, length))
        return 0;
    TakeCached(reuse, index, cached);
    *stream = std::move(old);
    *stream_length = szc;
    return 1;
}

void NoteHeldStream(PackReuse* reuse, int32_t index, const uint8_t* stream, size_t length)
{
    EntryHashes* hashes = &reuse->hashes[(size_t)index];
    hashes->stored_crc = UpdateCrc32(0, stream, length);
    hashes->hashed = 1;
}

// The CRC-32 and Adler-32 of one piece of a large file.
struct PieceHashes {
    int64_t offset;
    int64_t length;
    uint32_t crc;
    uint32_t adler;
    int read_whole;
};

static void HashPiece(FILE* file, PieceHashes* piece)
{
    std::vector<uint8_t> buffer(kReuseCheckPieceBytes);
    piece->crc = 0;
    piece->adler = 1;
    piece->read_whole = 0;
    for (int64_t done = 0; done < piece->length;) {
        size_t n = (size_t)std::min<int64_t>((int64_t)buffer.size(), piece->length - done);
        if (ReadAt(file, piece->offset + done, buffer.data(), n) != n)
            return;
        piece->crc = UpdateCrc32(piece->crc, buffer.data(), n);
        piece->adler = UpdateAdler32(piece->adler, buffer.data(), n);
        done += (int64_t)n;
    }
    piece->read_whole = 1;
}

// Hashes length bytes of file at offset, in pieces read at once on up to `threads` threads
// (reading a large file from the cache takes the system's time, which more cores share).
// 1 with the CRC-32 and Adler-32 of the whole, 0 when the bytes cannot all be read.
static int HashRange(FILE* file, int64_t offset, int64_t length, int threads, uint32_t* crc, uint32_t* adler)
{
    int64_t count = std::max<int64_t>(1, std::min<int64_t>(threads, length / kReuseHashPieceMinBytes));
    std::vector<PieceHashes> pieces((size_t)count);
    for (int64_t i = 0; i < count; i++) {
        int64_t begin = length * i / count, end = length * (i + 1) / count;
        pieces[(size_t)i] = PieceHashes{offset + begin, end - begin, 0, 1, 0};
    }
    std::vector<std::thread> helpers;
    try {
        for (size_t i = 1; i < pieces.size(); i++)
            helpers.emplace_back(HashPiece, file, &pieces[i]);
    } catch (const std::system_error&) {
        // Fewer threads: the calling one hashes what no helper took.
    }
    for (size_t i = helpers.size() + 1; i < pieces.size(); i++)
        HashPiece(file, &pieces[i]);
    HashPiece(file, &pieces[0]);
    for (std::thread& helper : helpers)
        helper.join();
    *crc = 0;
    *adler = 1;
    for (const PieceHashes& piece : pieces) {
        if (!piece.read_whole)
            return 0;
        *crc = (uint32_t)crc32_combine(*crc, piece.crc, (z_off_t)piece.length);
        *adler = CombineAdler32(*adler, piece.adler, (size_t)piece.length);
    }
    return 1;
}

// 1 when the old archive holds the cached stream, whose trailer is the Adler-32 of the
// content, content_adler.
static int OldStreamIsCached(const PackReuse* reuse, const CachedEntry* cached, uint32_t content_adler, int threads)
{
    uint32_t crc = 0, adler = 0;
    uint8_t trailer[kZlibTrailerBytes];
    if (!HashRange(reuse->old_archive, cached->ofs, cached->szc, threads, &crc, &adler) ||
        ReadAt(reuse->old_archive, (int64_t)cached->ofs + cached->szc - (int64_t)kZlibTrailerBytes, trailer, kZlibTrailerBytes) !=
            kZlibTrailerBytes)
        return 0;
    return crc == cached->stored_crc && GetBe32(trailer) == content_adler;
}

int ReuseLargeEntry(PackReuse* reuse, int32_t index, FILE* file, int64_t length, int threads)
{
    const CachedEntry* cached = CandidateOf(reuse, index, length);
    if (!cached)
        return 0;
    uint32_t crc = 0, adler = 0;
    if (!HashRange(file, 0, length, threads, &crc, &adler) || crc != cached->content_crc ||
        !OldStreamIsCached(reuse, cached, adler, threads))
        return 0;
    TakeCached(reuse, index, cached);
    return 1;
}

int CopyReusedEntry(PackReuse* reuse, int32_t index, FILE* archive, long long position, long long limit,
                    int64_t* stored, std::string* reason)
{
    const CachedEntry& cached = reuse->old_cache.entries[(size_t)reuse->candidates[(size_t)index]];
    *stored = cached.szc;
    if (position + cached.szc > limit)
        return -1;
    int source_failed = 0;
    if (CopyAt(reuse->old_archive, cached.ofs, archive, cached.szc, &source_failed) && FlushFile(archive))
        return 1;
    *reason = (source_failed ? "cannot read the old archive: " : "cannot write the archive: ") + LastSystemError();
    return 0;
}

void NoteFailedEntry(PackReuse* reuse, int32_t index)
{
    if (reuse && (size_t)index < reuse->hashes.size())
        reuse->hashes[(size_t)index].failed = 1;
}

// 1 when the entry at index failed.
static int EntryFailed(const PackReuse* reuse, int32_t index)
{
    return (size_t)index < reuse->hashes.size() && reuse->hashes[(size_t)index].failed;
}

void EndReuseReading(PackReuse* reuse, const EngineRun* run)
{
    if (reuse->old_archive)
        fclose(reuse->old_archive);
    reuse->old_archive = nullptr;
    const ReportSink* sink = run->request.sink;
    char line[160];
    if (reuse->edit) {
        int kept = 0, added = 0;
        for (int32_t i = 0; i < run->table->count; i++) {
            if (EntryFailed(reuse, i))
                continue;
            int is_kept = (size_t)i < reuse->candidates.size() && reuse->candidates[(size_t)i] >= 0;
            kept += is_kept;
            added += !is_kept;
        }
        snprintf(line, sizeof line, "kept: %i files from the old archive, added or replaced: %i, deleted: %i\r\n",
                 kept, added, reuse->deleted);
        LogAppend(sink, line);
        return;
    }
    if (!reuse->take_old)
        return;
    // Stored files are copied from their own bytes, never from the old archive: the count
    // says how many of the packed ones were compressed anew, which is what an update saves.
    int reused = 0, compressed = 0, stored = 0;
    for (int32_t i = 0; i < run->table->count; i++) {
        if (EntryFailed(reuse, i))
            continue;
        int taken = (size_t)i < reuse->hashes.size() && reuse->hashes[(size_t)i].reused;
        reused += taken;
        compressed += !taken && EntryIsCompressed(&run->table->entries[i]);
        stored += !taken && !EntryIsCompressed(&run->table->entries[i]);
    }
    snprintf(line, sizeof line, "reused: %i files from the old archive, packed: %i (compressed: %i, stored: %i)\r\n",
             reused, compressed + stored, compressed, stored);
    LogAppend(sink, line);
}

void SaveReuseCache(PackReuse* reuse, const EngineRun* run)
{
    if (reuse->cache_path.empty())
        return;
    UpdateCache cache;
    cache.writer = reuse->writer;
    cache.archive_path = reuse->target;
    cache.archive_length = (int64_t)run->header->fat_offset + run->header->fat_packed_size;
    EncodeHeader(run->header, cache.header);
    const EntryTable* table = run->table;
    for (int32_t i = 0; i < table->count; i++) {
        const Entry& entry = table->entries[i];
        const EntryHashes& hashes = reuse->hashes[(size_t)i];
        if (EntryIsCompressed(&entry) && entry.sz > 0 && hashes.hashed)
            cache.entries.push_back(CachedEntry{entry.name, entry.flags, entry.ofs, entry.szc, entry.sz,
                                                hashes.content_crc, hashes.stored_crc});
    }
    SaveUpdateCache(reuse->cache_path, cache, run->request.sink);
}

void PlanReuse(const EngineRun* run, const std::string& target, std::vector<int>* reusable)
{
    PackReuse reuse;
    reuse.take_old = 1;
    BeginReuse(&reuse, run, target);
    reusable->assign((size_t)run->table->count, 0);
    for (int32_t i = 0; i < run->table->count; i++) {
        if (reuse.candidates[(size_t)i] < 0)
            continue;
        const Entry& entry = run->table->entries[i];
        int64_t length = 0;
        std::string reason;
        FILE* file = OpenSourceFile(entry.path ? entry.path : entry.name, &length, &reason);
        if (!file)
            continue;
        (*reusable)[(size_t)i] = ReuseLargeEntry(&reuse, i, file, length, RunThreadCount(run));
        fclose(file);
    }
}

int PackFolderKeepingCache(const EngineRequest* request, const char* folder_name, const char* output_path,
                           const char* no_compress_text, int take_old, std::vector<int>* exclude_hits)
{
    PackReuse reuse;
    reuse.take_old = take_old;
    return PackFolderWith(request, folder_name, output_path, no_compress_text, exclude_hits, &reuse);
}
