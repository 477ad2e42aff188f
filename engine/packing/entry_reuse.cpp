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
#include "engine/platform/file_stamp.h"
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
// target (or, found by identity, for this archive wherever it lay), of the length the
// pack read and with this header image.
static int CacheDescribes(const UpdateCache& cache, const PackReuse* reuse, const uint8_t* header_image)
{
    return cache.writer == reuse->writer && (cache.archive_path == reuse->target || reuse->found_by_identity) &&
           cache.archive_length == reuse->old_length && memcmp(cache.header, header_image, kHeaderSizeV2) == 0;
}

// 1 when the cached record has the FAT words flags, ofs, szc and sz.
static int SameFatWords(const CachedEntry& cached, uint32_t flags, int32_t ofs, int32_t szc, int32_t sz)
{
    return cached.flags == flags && cached.ofs == ofs && cached.szc == szc && cached.sz == sz;
}

// The entry's hashes are the cached ones: its file and its stream are those the cache saw.
// Its stamp is carried too when it still vouches for the file, recorded before stamped_ns.
static void KeepCachedHashes(EntryHashes* hashes, const CachedEntry& cached, int64_t stamped_ns)
{
    hashes->content_crc = cached.content_crc;
    hashes->stored_crc = cached.stored_crc;
    hashes->hashed = (cached.known & kCachedHashes) != 0;
    hashes->stamped = (cached.known & kCachedStamp) && !StampIsRacy(cached.stamp, stamped_ns);
    if (hashes->stamped)
        hashes->stamp = cached.stamp;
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
        // The shortest zlib stream has a 2-byte header and a 4-byte trailer; a stored entry
        // holds its file's bytes as they are. A compressed entry can be checked by content,
        // a stored one only by its stat record.
        int compressed = EntryIsCompressed(&record);
        int sound = cached.sz > 0 && (compressed ? cached.szc >= 6 : cached.szc == cached.sz) && cached.ofs >= 0 &&
                    (int64_t)cached.ofs + cached.szc <= reuse->old_length;
        int known = compressed ? (cached.known & kCachedHashes) : (cached.known & kCachedStamp);
        if (same && sound && known)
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
            KeepCachedHashes(&reuse->hashes[(size_t)i], *found->second, cache.stamped_ns);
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

// Loads the cache of the archive just opened: the one its path names, or else the one
// recorded for this very archive (its length and header) at another path, as when the
// archive was copied or moved. 1 when one describes it.
static int FindOldCache(PackReuse* reuse, const EngineRun* run)
{
    if (LoadUpdateCache(reuse->cache_path, &reuse->old_cache, run->request.sink) && CacheFitsArchive(reuse, run, &reuse->old_header))
        return 1;
    uint8_t image[kHeaderSizeV2];
    EncodeHeader(&reuse->old_header, image);
    std::string other = FindCacheByIdentity(reuse->writer, reuse->old_length, image, run->request.sink);
    if (other.empty() || other == reuse->cache_path)
        return 0;
    reuse->old_cache = UpdateCache();
    reuse->found_by_identity = 1;
    if (LoadUpdateCache(other, &reuse->old_cache, run->request.sink) && CacheFitsArchive(reuse, run, &reuse->old_header))
        return 1;
    reuse->found_by_identity = 0;
    return 0;
}

// 1 when the cached stat record may vouch for its file: recorded well before the cache was
// (outside the racy tick), in an update that trusts stat records, of the very archive.
static int StampMayVouch(const PackReuse* reuse, const CachedEntry& cached)
{
    return !reuse->check_content && reuse->archive_unmodified && (cached.known & kCachedStamp) &&
           !StampIsRacy(cached.stamp, reuse->old_cache.stamped_ns);
}

// Files whose stat records one thread takes, at the least, before another is worth it.
const size_t kStampsPerThread = 512;

// The stat records of the table's files at the indexes listed, taken on up to `threads`
// threads (a tree of many small files spends its update's time here). stamped[i] is 1
// where stamps[i] holds the record of the file at index i.
static void StampFiles(const EntryTable* table, const std::vector<int32_t>& which, int threads,
                       std::vector<FileStamp>* stamps, std::vector<uint8_t>* stamped)
{
    stamps->assign((size_t)table->count, FileStamp{});
    stamped->assign((size_t)table->count, 0);
    auto take = [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; k++) {
            const Entry& entry = table->entries[which[k]];
            (*stamped)[(size_t)which[k]] =
                (uint8_t)StampOfPath(entry.path ? entry.path : entry.name, &(*stamps)[(size_t)which[k]]);
        }
    };
    size_t count = std::max<size_t>(1, std::min<size_t>((size_t)std::max(threads, 1), which.size() / kStampsPerThread));
    std::vector<std::thread> helpers;
    try {
        for (size_t t = 1; t < count; t++)
            helpers.emplace_back(take, which.size() * t / count, which.size() * (t + 1) / count);
    } catch (const std::system_error&) {
        // Fewer threads: the calling one takes what no helper took.
    }
    take(which.size() * (helpers.size() + 1) / count, which.size());
    take(0, which.size() / count);
    for (std::thread& helper : helpers)
        helper.join();
}

// 1 when the old entry is empty, as the file of the table's entry still is.
static int StillEmpty(const Entry& old, const Entry* entry)
{
    FileStamp now;
    return old.sz == 0 && old.szc == 0 && StampOfPath(entry->path ? entry->path : entry->name, &now) &&
           now.size == 0;
}

// 1 when every entry of the table is trusted (or empty, as its file is) and the old
// archive holds them in the table's order, one after another behind the header, the FAT
// behind the last: the archive a pack of this table writes.
static int LaidOutAsPacked(const PackReuse* reuse, const EntryTable* table, const EntryTable* fat)
{
    if (table->count == 0 || fat->count != table->count || reuse->old_header.file_count != table->count)
        return 0;
    int64_t position = kHeaderSizeV2;
    for (int32_t i = 0; i < table->count; i++) {
        const Entry& old = fat->entries[i];
        const Entry* entry = &table->entries[i];
        if (strcmp(old.name, entry->name) != 0 || old.flags != entry->flags || old.ofs != position ||
            !(reuse->trusted[(size_t)i] || StillEmpty(old, entry)))
            return 0;
        position += old.szc;
    }
    return reuse->old_header.fat_offset == position;
}

int BeginReuse(PackReuse* reuse, const EngineRun* run, const std::string& target)
{
    const EntryTable* table = run->table;
    reuse->target = AbsolutePath(target);
    reuse->cache_path = UpdateCachePath(reuse->target);
    reuse->writer =
        UpdateWriterKey(RunWholeFileBytes(run), NoCompressKey(run->no_compress).c_str(), RunCompressionLevel(run));
    reuse->hashes.assign((size_t)table->count, EntryHashes{});
    if (reuse->edit)
        return BeginEdit(reuse, run);
    reuse->candidates.assign((size_t)table->count, -1);
    reuse->trusted.assign((size_t)table->count, 0);
    // Without an old archive there is nothing to find, and nothing to open.
    if (!reuse->take_old || reuse->cache_path.empty() || KindOfPath(reuse->target.c_str()) != kPathFile)
        return 1;
    reuse->old_archive = OpenFile(reuse->target.c_str(), "rb");
    if (!reuse->old_archive)
        return 1;
    EntryTable fat = {};
    TableRelease release = {&fat};
    if (!LoadOldIndex(reuse->old_archive, &reuse->old_header, &fat, &reuse->old_length) ||
        !FindOldCache(reuse, run)) {
        fclose(reuse->old_archive);
        reuse->old_archive = nullptr;
        return 1;
    }
    std::unordered_map<std::string, int32_t> vouched = VouchedEntries(reuse, &fat);
    FileStamp archive_now;
    reuse->archive_unmodified = reuse->old_cache.archive_known && StampOfFile(reuse->old_archive, &archive_now) &&
                                SameFileUnmodified(archive_now, reuse->old_cache.archive_stamp);
    std::vector<int32_t> records((size_t)table->count, -1), to_stamp;
    for (int32_t i = 0; i < table->count; i++) {
        const Entry& entry = table->entries[i];
        auto found = vouched.find(entry.name);
        if (found == vouched.end() || reuse->old_cache.entries[(size_t)found->second].flags != entry.flags)
            continue;
        records[(size_t)i] = found->second;
        if (StampMayVouch(reuse, reuse->old_cache.entries[(size_t)found->second]))
            to_stamp.push_back(i);
    }
    std::vector<FileStamp> stamps;
    std::vector<uint8_t> stamped;
    StampFiles(table, to_stamp, RunThreadCount(run), &stamps, &stamped);
    for (int32_t i = 0; i < table->count; i++) {
        if (records[(size_t)i] < 0)
            continue;
        const Entry& entry = table->entries[i];
        const CachedEntry& cached = reuse->old_cache.entries[(size_t)records[(size_t)i]];
        // The file's stat record now is the one recorded: it is the file the old entry holds.
        if (stamped[(size_t)i] && SameStamp(stamps[(size_t)i], cached.stamp) && stamps[(size_t)i].size == cached.sz) {
            reuse->candidates[(size_t)i] = records[(size_t)i];
            reuse->trusted[(size_t)i] = 1;
            KeepCachedHashes(&reuse->hashes[(size_t)i], cached, reuse->old_cache.stamped_ns);
            reuse->hashes[(size_t)i].reused = 1;
        } else if (EntryIsCompressed(&entry)) {
            reuse->candidates[(size_t)i] = records[(size_t)i];
        }
    }
    reuse->unchanged = LaidOutAsPacked(reuse, table, &fat);
    return 1;
}

EntrySource SourceOf(const PackReuse* reuse, int32_t index)
{
    if (!reuse || (size_t)index >= reuse->candidates.size() || reuse->candidates[(size_t)index] < 0)
        return kSourceFile;
    int kept = reuse->edit || ((size_t)index < reuse->trusted.size() && reuse->trusted[(size_t)index]);
    return kept ? kSourceKept : kSourceOldStream;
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
    EntryHashes* hashes = &reuse->hashes[(size_t)index];
    hashes->content_crc = cached->content_crc;
    hashes->stored_crc = cached->stored_crc;
    hashes->hashed = 1;
    hashes->reused = 1;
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

void KeptPlace(const PackReuse* reuse, int32_t index, int64_t* offset, int64_t* stored)
{
    const CachedEntry& cached = reuse->old_cache.entries[(size_t)reuse->candidates[(size_t)index]];
    *offset = cached.ofs;
    *stored = cached.szc;
}

// The block size a file system shares extents in.
const int64_t kShareBlockBytes = 4096;

int CopyKeptRun(PackReuse* reuse, int64_t offset, FILE* archive, long long position, int64_t length,
                std::string* reason)
{
    int64_t head = 0;
    if ((position - offset) % kShareBlockBytes == 0)
        head = std::min<int64_t>(length, (kShareBlockBytes - position % kShareBlockBytes) % kShareBlockBytes);
    int source_failed = 0;
    if ((head == 0 || CopyAt(reuse->old_archive, offset, archive, head, &source_failed)) &&
        CopyAt(reuse->old_archive, offset + head, archive, length - head, &source_failed) && FlushFile(archive))
        return 1;
    *reason = (source_failed ? "cannot read the old archive: " : "cannot write the archive: ") + LastSystemError();
    SeekTo(archive, position);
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

void TakeUnchangedArchive(PackReuse* reuse, const EngineRun* run)
{
    int64_t position = kHeaderSizeV2;
    for (int32_t i = 0; i < run->table->count; i++) {
        Entry& entry = run->table->entries[i];
        entry.ofs = (int32_t)position;
        entry.sz = 0;
        entry.szc = 0;
        // An empty entry has no record: its words are those.
        if (reuse->candidates[(size_t)i] >= 0) {
            const CachedEntry& cached = reuse->old_cache.entries[(size_t)reuse->candidates[(size_t)i]];
            entry.sz = cached.sz;
            entry.szc = cached.szc;
        }
        position += entry.szc;
    }
    *run->header = reuse->old_header;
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
    // Every stamp was taken before its file was read, so before now: a file changed since
    // has other times, or times within the tick before now, which the next update distrusts.
    cache.stamped_ns = FileClockNow();
    cache.archive_known = (uint32_t)StampOfPath(reuse->target.c_str(), &cache.archive_stamp);
    const EntryTable* table = run->table;
    for (int32_t i = 0; i < table->count; i++) {
        const Entry& entry = table->entries[i];
        const EntryHashes& hashes = reuse->hashes[(size_t)i];
        if (entry.sz <= 0 || hashes.failed)
            continue;
        uint32_t known = 0;
        if (EntryIsCompressed(&entry) && hashes.hashed)
            known |= kCachedHashes;
        // A stamp of another size is of a file that changed as it was read.
        if (hashes.stamped && hashes.stamp.size == entry.sz)
            known |= kCachedStamp;
        if (known)
            cache.entries.push_back(CachedEntry{entry.name, entry.flags, entry.ofs, entry.szc, entry.sz,
                                                hashes.content_crc, hashes.stored_crc, known, hashes.stamp});
    }
    SaveUpdateCache(reuse->cache_path, cache, run->request.sink);
}

void PlanReuse(const EngineRun* run, const std::string& target, std::vector<int>* reusable, int check_content)
{
    PackReuse reuse;
    reuse.take_old = 1;
    reuse.check_content = check_content;
    BeginReuse(&reuse, run, target);
    reusable->assign((size_t)run->table->count, 0);
    for (int32_t i = 0; i < run->table->count; i++) {
        if (reuse.candidates[(size_t)i] < 0)
            continue;
        if (reuse.trusted[(size_t)i]) {
            (*reusable)[(size_t)i] = 1;
            continue;
        }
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
                           const char* no_compress_text, int take_old, std::vector<int>* exclude_hits,
                           int check_content)
{
    PackReuse reuse;
    reuse.take_old = take_old;
    reuse.check_content = check_content;
    return PackFolderWith(request, folder_name, output_path, no_compress_text, exclude_hits, &reuse);
}
