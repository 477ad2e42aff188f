// Reading an archive's header and FAT into a header record and an entry table: shared by
// unpack, list, verify, cat and diff.
#pragma once
#include <cstdio>

#include "engine/format/pak_format.h"

// Where an index goes: a header record, an entry table, and the archive's length.
struct ArchiveIndex {
    ArchiveHeader* header;
    EntryTable* table;
    long long length;
    // Set when the FAT could not be loaded for want of memory (not a broken FAT).
    int out_of_memory;
    // Where the lines of a failed open go (OpenIndex, LoadOwnIndex); null drops them.
    const struct ReportSink* sink = nullptr;
};

// Most bytes a zlib stream of `packed` bytes can inflate to; a larger declared size is a lie.
long long MaxInflatedSize(long long packed);

// What a file's first bytes say about it as an archive, for a front end that tells why
// an archive cannot be read.
struct HeaderProbe {
    size_t got;            // bytes of the header read from the start (at most kHeaderSizeV2)
    int magic;             // 1 when the file starts with "PAK"
    int version_byte;      // the byte after the magic, when got >= 4
    int version;           // 1 or 2 when it is a version this tool reads, else 0
    int header_size;       // that version's header size on disk, or 0
    ArchiveHeader header;  // decoded when got >= header_size, else all 0
    long long length;      // the file's length, -1 when it cannot be measured
};
// Reads the header bytes of the open file from its start into *probe.
void ProbeHeader(FILE* archive, HeaderProbe* probe);

// Reads and checks the header into index->header (and the length). The version (1 or 2),
// or 0; the header record is untouched when the magic or version is wrong.
int ReadHeaderInto(ArchiveIndex* index, FILE* archive);
// Reads, verifies and parses the FAT into the index's table, which must be empty. 1 or 0;
// on 0 the table is left without storage, and index->out_of_memory tells whether memory
// ran out rather than the FAT being broken.
int LoadFatInto(ArchiveIndex* index, FILE* archive);
// Opens the archive and loads header and FAT into the index (its table empty), logging
// the unpacker's error line for the step that fails (a FAT that memory cannot hold has
// a line of its own, naming its entries and bytes). On 1 *archive is open for the caller.
int OpenIndex(ArchiveIndex* index, const char* archive_path, FILE** archive);
// The same for an index whose table may still be in use: once the archive is open, the
// table is claimed (ClaimTable, bug_line when it is in use) before the index is loaded;
// when the archive cannot be read, a warning says why next to the error line (the unpack's).
int OpenClaimedIndex(ArchiveIndex* index, const char* archive_path, FILE** archive, const char* bug_line);

// An index over storage of its own, for commands that only read (list, verify, cat,
// diff): the table is released and the archive closed when it goes out of scope.
struct OwnArchiveIndex {
    ArchiveHeader header;
    EntryTable table;
    ArchiveIndex index;
    FILE* archive;
    OwnArchiveIndex();
    ~OwnArchiveIndex();
    OwnArchiveIndex(const OwnArchiveIndex&) = delete;
    OwnArchiveIndex& operator=(const OwnArchiveIndex&) = delete;
};
// Opens the archive and loads its index into own storage, logging as OpenIndex does;
// the archive stays open in own->archive, the lines go to sink. 1 or 0.
int LoadOwnIndex(const char* archive_path, OwnArchiveIndex* own, const struct ReportSink* sink);

// The same on the process's header record and entry table, for the front ends' unpack.
int ReadHeader(FILE* archive);
int LoadFat(FILE* archive);
// Opens the archive, claims the process's table ("BUG#2" when it is in use) and loads
// the index into it, logging to sink; when the archive cannot be read, a warning says why
// next to the error line. On 1 the caller must close the archive and release the table.
int OpenArchiveIndex(const char* archive_path, FILE** archive, const struct ReportSink* sink);
// The process's index: its header record, its table, the length ReadHeader last read.
ArchiveIndex* ProcessIndex();
