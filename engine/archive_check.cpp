// Loading an archive's index without extracting, and checking every entry's data.
#include "engine/archive_check.h"

#include <cstdio>
#include <cstdlib>

#include "engine/deflate_codec.h"
#include "engine/file_system.h"
#include "engine/pak_format.h"
#include "engine/unpacker.h"
#include "report/report.h"

int LoadArchiveIndex(const char* archive_path, long long* archive_length)
{
    FILE* archive = nullptr;
    if (!OpenArchiveIndex(archive_path, &archive))
        return 0;
    fclose(archive);
    if (archive_length)
        *archive_length = g_archive_length;
    return 1;
}

// Why an entry's data is bad, or null when it is sound.
static const char* CheckEntryData(const Entry* entry, FILE* archive)
{
    if (entry->sz == 0)
        return nullptr;
    if (entry->ofs < 0 || entry->szc <= 0 || entry->sz < 0 || (long long)entry->ofs + entry->szc > g_archive_length)
        return "data lies outside the archive";
    if (!(entry->flags & 1))
        return nullptr;
    if (entry->sz > MaxInflatedSize(entry->szc))
        return "does not inflate to its size";
    uint8_t* data = (uint8_t*)malloc((size_t)entry->szc);
    if (!data || !SeekTo(archive, entry->ofs) || fread(data, 1, (size_t)entry->szc, archive) != (size_t)entry->szc) {
        free(data);
        return "data cannot be read";
    }
    uint8_t* out = (uint8_t*)malloc((size_t)entry->sz);
    const char* verdict = nullptr;
    if (!out)
        verdict = "data cannot be read";
    else if (!InflateBlock(data, (size_t)entry->szc, out, (size_t)entry->sz))
        verdict = "does not inflate to its size";
    free(out);
    free(data);
    return verdict;
}

int VerifyArchive(const char* archive_path, const char* password)
{
    int32_t hash = PasswordHash(password);
    return VerifyArchiveWithHash(archive_path, password ? &hash : nullptr);
}

int VerifyArchiveWithHash(const char* archive_path, const int32_t* password_hash)
{
    FILE* archive = nullptr;
    if (!OpenArchiveIndex(archive_path, &archive))
        return 0;
    LogAppend("\r\n");
    ProgressBegin((unsigned)g_entry_table.count);
    int errors = 0;
    for (int32_t i = 0; i < g_entry_table.count; i++) {
        const Entry* entry = &g_entry_table.entries[i];
        LogAppend(entry->name);
        LogAppend("  .....  ");
        const char* verdict = CheckEntryData(entry, archive);
        if (verdict) {
            errors++;
            LogAppend("BAD: ");
            LogAppend(verdict);
            LogAppend("\r\n");
        } else {
            LogAppend("ok\r\n");
        }
        ProgressStep();
    }
    ReleaseEntryTable();
    fclose(archive);
    if (password_hash) {
        if (g_archive_header.version == 2 &&
            ProtectionWordFromHash(&g_archive_header, *password_hash) == g_archive_header.protection_word) {
            LogAppend("\r\nprotection word: ok\r\n");
        } else {
            errors++;
            LogAppend("\r\nERROR: the password does not match the protection word.\r\n");
        }
    }
    if (errors) {
        LogFormat("\r\n%i errors found!\r\n", errors);
        return 0;
    }
    LogAppend("\r\nVerify successful!\r\n");
    return 1;
}
