// Header and FAT reading with every declared size checked before it is used.
#include "engine/reading/archive_index.h"

#include <cstdlib>
#include <cstring>

#include "engine/compression/deflate_codec.h"
#include "engine/format/byte_buffer.h"
#include "engine/reading/archive_diagnosis.h"
#include "engine/platform/file_system.h"
#include "report/report.h"

// DEFLATE cannot expand data by more than about 1032 to 1, so a declared size beyond
// this bound is a lie that must not turn into a huge allocation.
long long MaxInflatedSize(long long packed)
{
    return packed * 1032 + 64;
}

int ReadHeaderInto(ArchiveIndex* index, FILE* archive)
{
    uint8_t image[kHeaderSizeV2];
    int64_t length = FileLength(archive);
    if (length < 0)
        return 0;
    index->length = length;
    if (ReadBytes(archive, image, 4) != 4)
        return 0;
    int version = KnownHeaderVersion(image);
    if (!version)
        return 0;
    int size = version == 1 ? kHeaderSizeV1 : kHeaderSizeV2;
    memset(index->header, 0, sizeof *index->header);
    if (!SeekTo(archive, 0) || ReadBytes(archive, image, (size_t)size) != (size_t)size)
        return 0;
    DecodeHeader(image, size, index->header);
    return version;
}

void ProbeHeader(FILE* archive, HeaderProbe* probe)
{
    *probe = HeaderProbe{};
    probe->length = FileLength(archive);
    uint8_t image[kHeaderSizeV2] = {};
    if (SeekTo(archive, 0))
        probe->got = ReadBytes(archive, image, sizeof image);
    probe->magic = probe->got >= sizeof kPakMagic && memcmp(image, kPakMagic, sizeof kPakMagic) == 0;
    if (probe->got >= 4)
        probe->version_byte = image[3];
    probe->version = probe->got >= 4 ? KnownHeaderVersion(image) : 0;
    if (probe->version)
        probe->header_size = probe->version == 1 ? kHeaderSizeV1 : kHeaderSizeV2;
    if (probe->version && probe->got >= (size_t)probe->header_size)
        DecodeHeader(image, probe->header_size, &probe->header);
}

// Parses the unpacked FAT into the table. 1 when every record parsed, 0 for a broken FAT,
// -1 when memory ran out. A record needs at least one byte of name: a last record of 17
// bytes is not parsed. Room for file_count entries, in whole steps of kFatGrowStep, is
// taken at once: the count is bounded by the bytes of the FAT, already in memory, and
// growing step by step would copy the table over and over (quadratic time for millions of
// entries). The capacity is the one that step-wise growth would reach.
static int ParseFat(EntryTable* table, const uint8_t* fat, int32_t fat_size, int32_t file_count)
{
    long long steps = ((long long)file_count + kFatGrowStep - 1) / kFatGrowStep;
    if (!ReserveEntries(table, (int32_t)(steps * kFatGrowStep)))
        return -1;
    int32_t position = 0;
    while (position < fat_size - kFatRecordOverhead) {
        Entry entry = {};
        const char* name = nullptr;
        size_t length = DecodeFatRecord(fat + position, (size_t)(fat_size - position), &entry, &name);
        if (!length)
            return 0;  // a name without its NUL runs off the end of the FAT
        if (table->count == file_count)
            return 0;  // more records than the header counts
        entry.name = CopyString(name);
        if (!entry.name || !AppendEntryTo(table, &entry, kFatGrowStep)) {
            free(entry.name);
            return -1;
        }
        position += (int32_t)length;
    }
    return 1;
}

// Bounds a header's claims by what the archive's bytes can hold, before anything is
// allocated: the packed FAT lies inside the archive, DEFLATE expands at most about
// 1032 to 1 (MaxInflatedSize), and every record takes at least 18 bytes (16, a name of
// one byte or more, its NUL), so a FAT of fat_size bytes holds at most fat_size / 18.
static int HeaderClaimsFit(const ArchiveHeader* h, long long archive_length)
{
    return h->file_count > 0 && h->fat_offset >= 0 && (long long)h->fat_offset + h->fat_packed_size <= archive_length &&
           h->fat_size <= MaxInflatedSize(h->fat_packed_size) && h->file_count <= h->fat_size / (kFatRecordOverhead + 1);
}

int LoadFatInto(ArchiveIndex* index, FILE* archive)
{
    const ArchiveHeader* h = index->header;
    index->out_of_memory = 0;
    if (h->file_count == 0)
        return 1;
    if (h->fat_packed_size <= 0 || h->fat_size <= 0 || !HeaderClaimsFit(h, index->length))
        return 0;
    if (!SeekTo(archive, h->fat_offset))
        return 0;
    ByteBuffer packed((size_t)h->fat_packed_size);
    if (!packed.bytes) {
        index->out_of_memory = 1;
        return 0;
    }
    if (ReadBytes(archive, packed.bytes, (size_t)h->fat_packed_size) != (size_t)h->fat_packed_size ||
        FatChecksum(packed.bytes, (size_t)h->fat_packed_size) != h->fat_checksum)
        return 0;
    ByteBuffer fat((size_t)h->fat_size);
    if (!fat.bytes) {
        index->out_of_memory = 1;
        return 0;
    }
    if (!InflateBlock(packed.bytes, (size_t)h->fat_packed_size, fat.bytes, (size_t)h->fat_size))
        return 0;
    int parsed = ParseFat(index->table, fat.bytes, h->fat_size, h->file_count);
    if (parsed != 1 || index->table->count != h->file_count) {
        index->out_of_memory = parsed < 0;
        ReleaseEntries(index->table);
        return 0;
    }
    return 1;
}

// Header and FAT of an open archive, logging the line for the step that fails. On 0
// the archive is closed and *archive null.
static int LoadOpenIndex(ArchiveIndex* index, FILE** archive)
{
    const ReportSink* sink = index->sink;
    index->out_of_memory = 0;
    if (!ReadHeaderInto(index, *archive))
        LogAppend(sink, "ERROR: unknown header.\r\n");
    else if (LoadFatInto(index, *archive))
        return 1;
    else if (index->out_of_memory)
        LogFormat(sink, "ERROR: out of memory for the FAT (%i entries, %i bytes).\r\n", index->header->file_count,
                  index->header->fat_size);
    else
        LogAppend(sink, "ERROR: broken FAT.\r\n");
    CloseFile(*archive);
    *archive = nullptr;
    return 0;
}

// Opens the archive for reading, logging the unpacker's line when it cannot.
static FILE* OpenLogged(const char* archive_path, const ReportSink* sink)
{
    FILE* archive = OpenFile(archive_path, "rb");
    if (!archive)
        LogAppend(sink, "ERROR: can't open input file.\r\n");
    return archive;
}

int OpenIndex(ArchiveIndex* index, const char* archive_path, FILE** archive)
{
    *archive = OpenLogged(archive_path, index->sink);
    return *archive && LoadOpenIndex(index, archive);
}

OwnArchiveIndex::OwnArchiveIndex() : header(), table(), index{&header, &table, 0, 0}, archive(nullptr) {}

OwnArchiveIndex::~OwnArchiveIndex()
{
    ReleaseEntries(&table);
    CloseFile(archive);
}

int LoadOwnIndex(const char* archive_path, OwnArchiveIndex* own, const ReportSink* sink)
{
    own->index.sink = sink;
    return OpenIndex(&own->index, archive_path, &own->archive);
}

int OpenClaimedIndex(ArchiveIndex* index, const char* archive_path, FILE** archive, const char* bug_line)
{
    *archive = OpenLogged(archive_path, index->sink);
    if (!*archive) {
        ReportUnreadableArchive(archive_path, index->sink);
        return 0;
    }
    if (!ClaimTable(index->table, bug_line, index->sink)) {
        CloseFile(*archive);
        *archive = nullptr;
        return 0;
    }
    if (LoadOpenIndex(index, archive))
        return 1;
    // A FAT that memory cannot hold has its reason in its line.
    if (!index->out_of_memory)
        ReportUnreadableArchive(archive_path, index->sink);
    return 0;
}
