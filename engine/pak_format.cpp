// Header encoding, the process-wide entry table, the FAT checksum and the protection word.
#include "engine/pak_format.h"

#include <cstdlib>
#include <cstring>

#include "engine/ascii_case.h"
#include "engine/byte_order.h"
#include "report/report.h"

// Converts headers and FAT records between memory and little-endian bytes, and manages the entry
// list behind them. A pack fills a header with StartPackHeader and collects entries in a table.
// The protection word is derived from the header's FAT size and checksum fields, so those must be
// final before it is computed. The table functions take a table pointer, and thin wrappers apply
// them to the process-wide one. Entry strings are freed with the table, so they must come from
// malloc, as CopyString's do.
ArchiveHeader g_archive_header;
EntryTable g_entry_table;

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
    // Zero-filled so that a 24-byte version 1 header decodes with protection_word 0.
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

int ClaimEntryTable(const char* bug_line)
{
    // Storage, not count, marks a table as in use: a reserved table with no entries is refused
    // too.
    if (g_entry_table.entries) {
        LogAppend(bug_line);
        return 0;
    }
    g_entry_table.entries = nullptr;
    g_entry_table.count = 0;
    g_entry_table.capacity = 0;
    return 1;
}

static int GrowEntryTable(int32_t capacity)
{
    Entry* grown = (Entry*)realloc(g_entry_table.entries, (size_t)capacity * sizeof(Entry));
    if (!grown)
        return 0;
    g_entry_table.entries = grown;
    g_entry_table.capacity = capacity;
    return 1;
}

int ReserveEntryTable(int32_t capacity)
{
    return GrowEntryTable(capacity);
}

int AppendEntry(const Entry* entry, int step)
{
    if (g_entry_table.count == g_entry_table.capacity) {
        if (g_entry_table.capacity > INT32_MAX - step)
            return 0;
        if (!GrowEntryTable(g_entry_table.capacity + step))
            return 0;
    }
    g_entry_table.entries[g_entry_table.count++] = *entry;
    return 1;
}

void ReleaseEntryTable()
{
    if (!g_entry_table.entries)
        return;
    for (int32_t i = 0; i < g_entry_table.count; i++) {
        free(g_entry_table.entries[i].name);
        free(g_entry_table.entries[i].path);
    }
    free(g_entry_table.entries);
    g_entry_table.entries = nullptr;
}

uint32_t FatChecksum(const uint8_t* bytes, size_t length)
{
    uint32_t sum = 0;
    // The sum wraps at 32 bits and does not depend on the order of the bytes.
    for (size_t i = 0; i < length; i++)
        sum += bytes[i];
    return sum;
}

int32_t PasswordHash(const char* text)
{
    if (!text)
        return 0;
    uint32_t hash = 0;
    for (uint32_t i = 0; text[i]; i++) {
        // The byte as a signed value, sign-extended; shifts and sums wrap at 32 bits.
        uint32_t byte = (uint32_t)(int32_t)(signed char)text[i];
        // Both shift counts stay below 32, which keeps the shifts defined. For "ab", i = 0 gives
        // 97 + 0 = 97, then i = 1 gives (98 << 1) + (1 << 1) = 198, and 97 ^ 198 = 167.
        uint32_t a = byte << (i % kPasswordShiftModulus);
        uint32_t b = (i % kPasswordIndexModulus) << (i % 32);
        hash ^= a + b;
    }
    return (int32_t)hash;
}

uint32_t ProtectionWord(const ArchiveHeader* header, const char* password)
{
    return header->fat_checksum ^ (uint32_t)header->fat_packed_size ^ (uint32_t)header->fat_size ^
           (uint32_t)PasswordHash(password) ^ kProtectionMask;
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
    // Equal only when both strings ended together: "ab" against "abc" compares NUL with 'c' and
    // returns 0.
    return *a == *b;
}
