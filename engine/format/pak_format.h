// PAK archive records (header, FAT record, entry), the process-wide entry table and the
// constants a game-side reader needs to verify the protection word.
#pragma once
#include <cstddef>
#include <cstdint>

// Header sizes on disk: version 1 stops after fat_checksum.
const int kHeaderSizeV1 = 24;
const int kHeaderSizeV2 = 28;
// The first bytes of every archive, and the version this tool writes.
const char kPakMagic[3] = {'P', 'A', 'K'};
const uint8_t kPakVersionWritten = 2;
// A FAT record is four 32-bit words, the name and its NUL.
const int kFatRecordFixed = 16;
const int kFatRecordOverhead = kFatRecordFixed + 1;
// Bit 0 of an entry's flags: its data is one zlib stream. Readers look at this bit only.
const uint32_t kFlagCompressed = 1;

// The protection word and PasswordHash depend on these three values; a reader that
// verifies the word must use the same ones (the README lists them).
const uint32_t kProtectionMask = 0x3C5A96E1u;
const int kPasswordShiftModulus = 7;   // a byte is shifted left by i % 7
const int kPasswordIndexModulus = 13;  // (i % 13) is shifted left by i % 32

// Largest archive, file or total the 32-bit signed fields can hold.
const int64_t kMaxArchiveBytes = 0x7FFFFFFF;

// The archive header as decoded from its 24 or 28 bytes.
struct ArchiveHeader {
    char magic[3];
    uint8_t version;
    int32_t file_count;
    int32_t fat_offset;
    int32_t fat_packed_size;
    int32_t fat_size;
    uint32_t fat_checksum;
    uint32_t protection_word;
};

// One file of an archive in memory. The first four fields are the fixed part of a FAT
// record. name and path are heap strings owned by the entry; path is the real host path
// a pack opens (null when loaded from a FAT).
struct Entry {
    uint32_t flags;
    int32_t ofs;
    int32_t szc;
    int32_t sz;
    char* name;
    char* path;
};

struct EntryTable {
    Entry* entries;
    int32_t count;
    int32_t capacity;
};

// The process's single header record and entry table (workers/process_run.cpp holds them
// and every engine call that reaches them).
extern ArchiveHeader g_archive_header;
extern EntryTable g_entry_table;

// Growth steps of the table.
const int kScanGrowStep = 1024;
const int kFatGrowStep = 128;

inline int EntryIsCompressed(const Entry* entry)
{
    return (entry->flags & kFlagCompressed) != 0;
}

// The header of a new archive before its FAT is written: magic, version 2, the file
// count, the FAT expected right after the header, every other field 0.
void StartPackHeader(ArchiveHeader* header, int32_t file_count);
// The version (1 or 2) when the first four bytes are "PAK" and a version this tool
// reads, else 0.
int KnownHeaderVersion(const uint8_t first[4]);
// Encodes the header into its 28-byte image (little-endian).
void EncodeHeader(const ArchiveHeader* header, uint8_t out[kHeaderSizeV2]);
// Decodes size bytes (24 or 28) into header; fields not covered stay 0.
void DecodeHeader(const uint8_t* in, int size, ArchiveHeader* header);

// Length of the FAT record of an entry with this name: the name, its NUL and 16 bytes.
long long FatRecordSize(const char* name);
// Writes the entry's FAT record at out, which has room for FatRecordSize(entry->name)
// bytes; returns the bytes written.
size_t EncodeFatRecord(const Entry* entry, uint8_t* out);
// Reads the FAT record at `record`, `available` bytes before the FAT's end, into the
// entry's four words and *name (pointing into the record). Returns the record's length,
// or 0 when fewer than 17 bytes remain or its name has no NUL before the end.
size_t DecodeFatRecord(const uint8_t* record, size_t available, Entry* words, const char** name);

// Claims the entry table for an operation. When it still has storage, appends bug_line
// to sink's log, leaves it untouched and returns 0; otherwise empties it and returns 1.
struct ReportSink;
int ClaimEntryTable(const char* bug_line, const ReportSink* sink);
// The same for any table.
int ClaimTable(EntryTable* table, const char* bug_line, const ReportSink* sink);
// Gives the table room for `capacity` entries at once (used before a scan). 1 or 0.
int ReserveEntries(EntryTable* table, int32_t capacity);
// Appends a copy of the entry (taking ownership of its strings), growing the storage by
// `step` entries when it is full. Returns 1, or 0 when the storage cannot grow (the
// strings are then still the caller's).
int AppendEntryTo(EntryTable* table, const Entry* entry, int step);
// Frees every entry's strings and the storage; the table is left without storage.
void ReleaseEntries(EntryTable* table);
// Releases a table's entries when the scope ends.
struct TableRelease {
    EntryTable* table;
    ~TableRelease() { ReleaseEntries(table); }
};
// The same on the process's table.
int ReserveEntryTable(int32_t capacity);
int AppendEntry(const Entry* entry, int step);
void ReleaseEntryTable();

// Unsigned 32-bit byte sum of the packed FAT.
uint32_t FatChecksum(const uint8_t* bytes, size_t length);
// Signed 32-bit hash of a password; 0 for null or empty.
int32_t PasswordHash(const char* text);
// The protection word from the header's FAT fields and the password (or its hash).
uint32_t ProtectionWord(const ArchiveHeader* header, const char* password);
uint32_t ProtectionWordFromHash(const ArchiveHeader* header, int32_t password_hash);

// Heap copy of a NUL-terminated string (malloc); null when out of memory.
char* CopyString(const char* text);
// Lower-cases the ASCII letters A to Z in place; other bytes are left as they are.
void LowerAscii(char* text);
// Compares ignoring the case of ASCII letters only; 1 when equal.
int EqualsIgnoreAsciiCase(const char* a, const char* b);
