// Header encoding, entry tables, the FAT checksum and the protection word.
#include "engine/format/pak_format.h"

#include <cstdlib>
#include <cstring>

#include "engine/format/ascii_case.h"
#include "engine/format/byte_order.h"
#include "report/report.h"

// Turns headers and FAT records into little-endian bytes and back, and keeps the growable entry
// tables. A table is claimed, filled by appends and released; releasing it frees the name and path
// of its entries, so these must come from malloc, as CopyString's results do. The protection word
// mixes the header's FAT checksum and sizes with a password hash, so those fields must be final
// before it is computed.
void EncodeHeader(const ArchiveHeader* header, uint8_t out[kHeaderSizeV2])
{
    memcpy(out, header->magic, 3);
    out[3] = header->version;
    PutLe32(out + 4, (uint32_t)header->file_count);
    PutLe32(out + 8, (uint32_t)header->fat_offset);
    PutLe32(out + 12, (uint32_t)header->fat_packed_size);
    PutLe32(out + 16, (uint32_t)header->fat_size);
    PutLe32(out + 20, header->fat_checksum);
    PutLe32(out + 24, header->protection_word);
}

void DecodeHeader(const uint8_t* in, int size, ArchiveHeader* header)
{
    // Fields beyond a short header read as zero: with 24 bytes given, the protection word at
    // offset 24 becomes 0.
    uint8_t image[kHeaderSizeV2] = {0};
    memcpy(image, in, size < kHeaderSizeV2 ? (size_t)size : (size_t)kHeaderSizeV2);
    memcpy(header->magic, image, 3);
    header->version = image[3];
    header->file_count = (int32_t)GetLe32(image + 4);
    header->fat_offset = (int32_t)GetLe32(image + 8);
    header->fat_packed_size = (int32_t)GetLe32(image + 12);
    header->fat_size = (int32_t)GetLe32(image + 16);
    header->fat_checksum = GetLe32(image + 20);
    header->protection_word = GetLe32(image + 24);
}

void StartPackHeader(ArchiveHeader* header, int32_t file_count)
{
    memcpy(header->magic, kPakMagic, sizeof kPakMagic);
    header->version = kPakVersionWritten;
    header->file_count = file_count;
    header->fat_offset = kHeaderSizeV2;
    header->fat_packed_size = 0;
    header->fat_size = 0;
    header->fat_checksum = 0;
    header->protection_word = 0;
}

int KnownHeaderVersion(const uint8_t first[4])
{
    if (memcmp(first, kPakMagic, sizeof kPakMagic) != 0)
        return 0;
    return first[3] == 1 || first[3] == 2 ? first[3] : 0;
}

long long FatRecordSize(const char* name)
{
    return (long long)strlen(name) + kFatRecordOverhead;
}

// Writes without a bounds check, so out must have room for the fixed part, the name and its NUL.
// The NUL is stored because DecodeFatRecord finds the record's end by it.
size_t EncodeFatRecord(const Entry* entry, uint8_t* out)
{
    PutLe32(out, entry->flags);
    PutLe32(out + 4, (uint32_t)entry->ofs);
    PutLe32(out + 8, (uint32_t)entry->szc);
    PutLe32(out + 12, (uint32_t)entry->sz);
    size_t name_size = strlen(entry->name) + 1;
    memcpy(out + kFatRecordFixed, entry->name, name_size);
    return kFatRecordFixed + name_size;
}

// Returns the bytes the record takes, for stepping to the next one, or 0 when it is cut short.
// *name points into the record itself, so it lasts only as long as that buffer.
size_t DecodeFatRecord(const uint8_t* record, size_t available, Entry* words, const char** name)
{
    if (available < (size_t)kFatRecordOverhead)
        return 0;
    const uint8_t* text = record + kFatRecordFixed;
    const uint8_t* end = (const uint8_t*)memchr(text, 0, available - kFatRecordFixed);
    if (!end)
        return 0;
    words->flags = GetLe32(record);
    words->ofs = (int32_t)GetLe32(record + 4);
    words->szc = (int32_t)GetLe32(record + 8);
    words->sz = (int32_t)GetLe32(record + 12);
    *name = (const char*)text;
    return (size_t)(end - record) + 1;
}

static int GrowEntries(EntryTable* table, int32_t capacity)
{
    // The result goes to a local first: when realloc fails, the old block is still valid and the
    // table stays as it was.
    Entry* grown = (Entry*)realloc(table->entries, (size_t)capacity * sizeof(Entry));
    if (!grown)
        return 0;
    table->entries = grown;
    table->capacity = capacity;
    return 1;
}

int ReserveEntries(EntryTable* table, int32_t capacity)
{
    return GrowEntries(table, capacity);
}

// Copies the entry with its pointers, not the strings. On 0 the table is unchanged and the caller
// still has to free them. With a step of 1024, a full table of 1024 grows to 2048.
int AppendEntryTo(EntryTable* table, const Entry* entry, int step)
{
    if (table->count == table->capacity) {
        if (table->capacity > INT32_MAX - step)
            return 0;
        if (!GrowEntries(table, table->capacity + step))
            return 0;
    }
    table->entries[table->count++] = *entry;
    return 1;
}

int ClaimTable(EntryTable* table, const char* bug_line, const ReportSink* sink)
{
    // A non-null entries pointer marks the table as in use; ReleaseEntries sets it back to null so
    // that it can be claimed again.
    if (table->entries) {
        LogAppend(sink, bug_line);
        return 0;
    }
    table->entries = nullptr;
    table->count = 0;
    table->capacity = 0;
    return 1;
}

void ReleaseEntries(EntryTable* table)
{
    if (!table->entries)
        return;
    for (int32_t i = 0; i < table->count; i++) {
        free(table->entries[i].name);
        free(table->entries[i].path);
    }
    free(table->entries);
    // count and capacity keep their old values until ClaimTable zeroes them.
    table->entries = nullptr;
}

uint32_t FatChecksum(const uint8_t* bytes, size_t length)
{
    // The sum wraps at 32 bits and ignores order: bytes 1, 2 and 2, 1 both give 3.
    uint32_t sum = 0;
    for (size_t i = 0; i < length; i++)
        sum += bytes[i];
    return sum;
}

// Null and "" both give 0. For "a" the index is 0, so nothing is shifted or added and the hash is
// 97; a byte 0xE0 alone gives 0xFFFFFFE0.
int32_t PasswordHash(const char* text)
{
    if (!text)
        return 0;
    uint32_t hash = 0;
    for (uint32_t i = 0; text[i]; i++) {
        // The byte as a signed value, sign-extended; shifts and sums wrap at 32 bits.
        uint32_t byte = (uint32_t)(int32_t)(signed char)text[i];
        uint32_t a = byte << (i % kPasswordShiftModulus);
        // The shift count is kept below 32, since shifting a 32-bit value by its width or more is
        // undefined.
        uint32_t b = (i % kPasswordIndexModulus) << (i % 32);
        hash ^= a + b;
    }
    return (int32_t)hash;
}

uint32_t ProtectionWordFromHash(const ArchiveHeader* header, int32_t password_hash)
{
    return header->fat_checksum ^ (uint32_t)header->fat_packed_size ^ (uint32_t)header->fat_size ^
           (uint32_t)password_hash ^ kProtectionMask;
}

uint32_t ProtectionWord(const ArchiveHeader* header, const char* password)
{
    return ProtectionWordFromHash(header, PasswordHash(password));
}

char* CopyString(const char* text)
{
    size_t length = strlen(text);
    char* copy = (char*)malloc(length + 1);
    if (copy)
        memcpy(copy, text, length + 1);
    return copy;
}

void LowerAscii(char* text)
{
    for (; *text; text++)
        *text = LowerAsciiChar(*text);
}

int EqualsIgnoreAsciiCase(const char* a, const char* b)
{
    for (; *a && *b; a++, b++) {
        if (LowerAsciiChar(*a) != LowerAsciiChar(*b))
            return 0;
    }
    // Equal only if both strings ended together: "pa" against "pak" leaves NUL against 'k' and
    // gives 0.
    return *a == *b;
}
