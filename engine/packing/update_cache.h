// The update cache: what a pack recorded about the archive it wrote and the content of each
// compressed entry, so that a later `pack --update` can copy unchanged entries as stored.
// It lives in the user's cache folder, one file per archive; losing it costs time only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/format/pak_format.h"
#include "engine/platform/file_stamp.h"

// What a record of the cache knows of its entry (CachedEntry::known, bits).
const uint32_t kCachedHashes = 1;  // content_crc and stored_crc (a compressed entry)
const uint32_t kCachedStamp = 2;   // stamp: the file's stat record, taken before it was read

// One entry as a pack wrote it: its FAT words, and for a compressed entry CRC-32s of the
// bytes it was compressed from and of the zlib stream that stands in the archive; for any
// entry the stat record of its file.
struct ReportSink;

struct CachedEntry {
    std::string name;
    uint32_t flags;
    int32_t ofs;
    int32_t szc;
    int32_t sz;
    uint32_t content_crc;
    uint32_t stored_crc;
    uint32_t known;
    FileStamp stamp;
};

struct UpdateCache {
    // The build and the options the archive was packed with (UpdateWriterKey): an entry is
    // reused only by a pack whose key is the same.
    std::string writer;
    // The archive's absolute path, its length and the header it ended with: an archive that
    // was changed since (repacked by anything else, edited) has another header or length.
    std::string archive_path;
    int64_t archive_length = 0;
    uint8_t header[kHeaderSizeV2] = {};
    // The clock when the records were complete: a stamp whose times fall within the clock
    // tick before it may belong to a file changed again within that tick (see StampIsRacy).
    int64_t stamped_ns = 0;
    // The archive file's own stat record when the cache was written (archive_known 1): the
    // records' stat records vouch for the old entries only while the archive is that very
    // file, unmodified (its inode, device, size and modification time), for only then are
    // its bytes the ones the pack wrote.
    uint32_t archive_known = 0;
    FileStamp archive_stamp = {};
    std::vector<CachedEntry> entries;
};

// The key of this build and these options: the tool's version, the compressors' versions,
// the level, the sizes above which a file is compressed in pieces (held or streamed) and
// the pieces' sizes, the name code page and
// the no-compress list (the password is checked against the old header's protection word).
std::string UpdateWriterKey(long long whole_file_bytes, const char* no_compress_key, int level);

// Where the cache of the archive at the absolute path archive_path lives: a file named by a
// hash of the path in this tool's folder under the user's cache folder. "" when the host
// names no cache folder.
std::string UpdateCachePath(const std::string& archive_path);

// Where the cache of the archive at the absolute path archive_path lives when its path has
// none: the cache in this tool's folder recorded for an archive of this length and header
// (the FAT's checksum is in it) written with this writer key, wherever that archive lay
// then. "" when there is none.
std::string FindCacheByIdentity(const std::string& writer, int64_t archive_length, const uint8_t* header,
                                const ReportSink* sink);

// 1 when a stamp cannot vouch for its file: its modification or change time falls in the
// second in which the cache was written (stamped_ns, less a tick of slack) or later, when
// the file may have changed again after it was read and kept the same times.
int StampIsRacy(const FileStamp& stamp, int64_t stamped_ns);
// 1 when two stamps are the same.
int SameStamp(const FileStamp& a, const FileStamp& b);
// 1 when two stamps are of one file with the same bytes as far as its times tell: the same
// inode, device, size and modification time (a rename changes the change time alone).
int SameFileUnmodified(const FileStamp& a, const FileStamp& b);

// The cache's bytes, sealed by a CRC-32 of their own.
std::string EncodeUpdateCache(const UpdateCache& cache);
// Decodes a cache; 0 when the bytes are not a whole, undamaged cache of this format.
int DecodeUpdateCache(const uint8_t* bytes, size_t length, UpdateCache* cache);

// Reads the cache file; 0 when it is missing, not a regular file, damaged or too large, or
// its folder is one other users can change (read as no cache; such a folder is reported
// once, as a warning to sink). Reading it marks it as used now.
int LoadUpdateCache(const std::string& cache_path, UpdateCache* cache, const ReportSink* sink);
// Writes the cache under a temporary name beside cache_path and moves it over, creating
// the folders it needs (mode 0700): a reader never sees half a file, and of two packs at
// once the one that ends last keeps its cache. Then keeps the folder within its bound
// (BoundCacheFolder: 1,000 files, 256 MiB). 1 or 0 (nothing is left half-written; a folder
// other users can change is not written).
int SaveUpdateCache(const std::string& cache_path, const UpdateCache& cache, const ReportSink* sink);
// Removes the least recently used cache files of the folder (by their time of last use)
// until at most max_files remain, together at most max_bytes.
void BoundCacheFolder(const std::string& folder, size_t max_files, int64_t max_bytes);
