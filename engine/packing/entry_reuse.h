// Reusing the stored entries of the archive a pack replaces: which entries the update
// cache lets the pack copy as they are stored, the checks of each against its file and the
// old bytes, the copy, and the cache the pack leaves for the next one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/compression/deflate_codec.h"
#include "engine/format/byte_buffer.h"
#include "engine/packing/update_cache.h"

struct EngineRun;
struct EngineRequest;

// What a pack learns of one compressed entry's bytes while it writes it, for the cache.
struct EntryHashes {
    uint32_t content_crc;  // of the file's bytes, exactly those compressed
    uint32_t stored_crc;   // of the zlib stream written
    int hashed;            // 1 once both describe the entry written
    int reused;            // 1 when its stream was taken from the old archive
    int failed;            // 1 when the entry failed (its line says FAILED): counted as neither
    int stamped;           // 1 when stamp holds the file's stat record, taken before it was read
    FileStamp stamp;
};

// The reuse state of one pack (EngineRun::reuse). A pack without it keeps no cache.
struct PackReuse {
    int take_old = 0;  // 1: copy unchanged entries from the old archive (pack --update)
    // 1: know an unchanged file by its content alone (read and hashed), never by its stat
    // record (pack --update --rehash, for file systems whose times cannot be trusted).
    int check_content = 0;
    // An edit of the archive (archive_edit.h): the edit filled the table, and an entry whose
    // candidate is set is copied from the old archive as it is, with no file to check;
    // old_length and old_cache.header are the archive as the edit read it.
    int edit = 0;
    int deleted = 0;  // records an edit deleted, for its log line
    // Set by BeginReuse.
    std::string target;      // absolute path of the archive being replaced
    std::string cache_path;  // "" when the host names no cache folder
    std::string writer;      // UpdateWriterKey of this pack
    FILE* old_archive = nullptr;
    int64_t old_length = 0;
    UpdateCache old_cache;
    std::vector<int32_t> candidates;  // by table index: the old_cache entry that may stand in, or -1
    // By table index, for an update: 1 when the file's stat record is the cached one, so
    // the old entry is copied as it is, the file unread.
    std::vector<uint8_t> trusted;
    // 1 when every file is known unchanged by its stat record and the old archive is laid
    // out as this pack would write it: it already is this pack's archive.
    int unchanged = 0;
    ArchiveHeader old_header = {};
    int found_by_identity = 0;  // the cache was recorded for this archive at another path
    int archive_unmodified = 0;  // the old archive is the file the cache recorded, unmodified
    std::vector<EntryHashes> hashes;  // by table index
    PackReuse() = default;
    PackReuse(const PackReuse&) = delete;
    PackReuse& operator=(const PackReuse&) = delete;
    ~PackReuse();
};

// A piece of a streamed entry: of the file's bytes (content) or of the stream written.
inline void HashContentPiece(EntryHashes* hashes, const uint8_t* data, size_t n)
{
    hashes->content_crc = UpdateCrc32(hashes->content_crc, data, n);
}
inline void HashStoredPiece(EntryHashes* hashes, const uint8_t* data, size_t n)
{
    hashes->stored_crc = UpdateCrc32(hashes->stored_crc, data, n);
}

// After the scan filled the run's table: sizes the hashes, and when take_old, opens the
// archive at target (the file the pack will replace) and finds, by name, the entries whose
// old stream the cache vouches for: written by this build with these options into this
// very archive (its length and header unchanged, the FAT holding the same words).
// Anything that does not fit leaves no candidates: a missing, stale or damaged cache
// costs time, never bytes.
// For an edit: reopens the archive and checks it is the one the edit read, and gives the
// added entries their methods. Returns 0, after a line in the log, when an edit cannot go
// on; 1 otherwise (always for a pack).
int BeginReuse(PackReuse* reuse, const EngineRun* run, const std::string& target);

// Where the bytes of one entry of the run's table come from.
enum EntrySource {
    kSourceFile,       // its file, read, then compressed or stored
    kSourceOldStream,  // its file, or the old archive's stream when the file is checked to be its content
    kSourceKept,       // the old archive's stored entry, copied as it is (an edit keeps it)
};

// The source of the table's entry at index: kSourceFile without reuse.
EntrySource SourceOf(const PackReuse* reuse, int32_t index);

// The size of the file a kept entry holds.
int64_t KeptLength(const PackReuse* reuse, int32_t index);

// The hashes of the table's entry at index, or null without reuse (for the streamed
// compressor, which hashes what it reads and writes).
EntryHashes* HashesOf(PackReuse* reuse, int32_t index);

// A file held whole (data, length bytes) about to be compressed: hashes it, and when it is
// the content of a candidate, reads the old stream (at most capacity bytes) and checks it.
// 1 with *stream and *stream_length when the old stream stands in; 0 when the file must be
// compressed (then NoteHeldStream).
int ReuseHeldEntry(PackReuse* reuse, int32_t index, const uint8_t* data, size_t length, size_t capacity,
                   ByteBuffer* stream, size_t* stream_length);
// The stream just compressed from a held file, for the cache.
void NoteHeldStream(PackReuse* reuse, int32_t index, const uint8_t* stream, size_t length);

// A file too large to hold (open, length bytes): 1 when it is the content of a candidate,
// read through fixed buffers on up to `threads` threads, and the old stream checks out; the
// writer then copies the old stream (CopyReusedEntry). Reads nothing when there is no
// candidate.
int ReuseLargeEntry(PackReuse* reuse, int32_t index, FILE* file, int64_t length, int threads);

// Appends the old stream of a reused large entry at position; *stored receives its length.
// 1, 0 (with the reason) or -1 when the archive would pass limit.
int CopyReusedEntry(PackReuse* reuse, int32_t index, FILE* archive, long long position, long long limit,
                    int64_t* stored, std::string* reason);

// Where the old bytes of a kept entry (kSourceKept) lie in the old archive, and how many.
void KeptPlace(const PackReuse* reuse, int32_t index, int64_t* offset, int64_t* stored);

// Appends length bytes of the old archive from offset, the old bytes of several kept
// entries back to back, in as few kernel copies as it takes: where the old and new places
// agree on their block alignment the bulk goes from a block boundary, so that a file system
// that shares extents may share them. 1, or 0 with the reason (the archive's position is
// then where it was).
int CopyKeptRun(PackReuse* reuse, int64_t offset, FILE* archive, long long position, int64_t length,
                std::string* reason);

// The entry at index failed: the counts of EndReuseReading leave it out.
void NoteFailedEntry(PackReuse* reuse, int32_t index);

// Closes the old archive (before the new one replaces it) and, for pack --update, logs how
// many entries were reused and how many packed (for an edit: kept, added and deleted); an
// entry that failed is none of them.
void EndReuseReading(PackReuse* reuse, const EngineRun* run);

// For an update whose old archive is already this pack's (reuse->unchanged): fills the
// run's table and header from it, as if it had been written, for the log and the cache.
void TakeUnchangedArchive(PackReuse* reuse, const EngineRun* run);

// After the new archive replaced the old one: records it and its compressed entries in the
// cache. A cache that cannot be written costs the next update its reuse, nothing more.
void SaveReuseCache(PackReuse* reuse, const EngineRun* run);

// What a dry run of pack --update shows: for each entry of the run's scanned table, 1
// when the pack would take it from the archive at target.
void PlanReuse(const EngineRun* run, const std::string& target, std::vector<int>* reusable,
               int check_content = 0);

