// The listing of an archive: its header summary, then one line per entry.
#include <cstdarg>
#include <cstdio>

#include "cli/cli_commands.h"
#include "cli/console.h"
#include "cli/console_report.h"
#include "engine/archive_check.h"
#include "engine/name_codepage.h"
#include "engine/pak_format.h"

static void PrintLine(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

static void PrintLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stdout, format, args);
    va_end(args);
    fputs(kConsoleLineEnd, stdout);
}

// The stored size as a share of the size, truncated as the pack log prints it.
static long long StoredPercent(const Entry& entry)
{
    if (entry.sz <= 0)
        return 100;
    return 100 - ((long long)entry.sz - entry.szc) * 100 / entry.sz;
}

static void PrintHeaderSummary(const std::string& shown_name, long long length)
{
    const ArchiveHeader& header = g_archive_header;
    PrintLine("archive: %s", shown_name.c_str());
    PrintLine("version: %d", header.version);
    PrintLine("length: %lld bytes", length);
    PrintLine("files: %d", (int)header.file_count);
    PrintLine("fat offset: %d", (int)header.fat_offset);
    PrintLine("fat packed size: %d", (int)header.fat_packed_size);
    PrintLine("fat size: %d", (int)header.fat_size);
    PrintLine("fat checksum: 0x%08x", (unsigned)header.fat_checksum);
    if (header.version >= 2)
        PrintLine("protection word: 0x%08x", (unsigned)header.protection_word);
    else
        PrintLine("protection word: none (version 1)");
}

static void PrintEntry(const Entry& entry)
{
    // Names stay as the archive spells them (backslashes); only their code page changes.
    std::string name;
    if (!ArchiveToHostName(entry.name, &name))
        name = entry.name;
    PrintLine("%-10s %10d %10d %10d %5lld%%  %s", (entry.flags & 1) ? "compressed" : "stored", (int)entry.ofs,
              (int)entry.sz, (int)entry.szc, StoredPercent(entry), name.c_str());
}

int PrintArchiveListing(const std::string& shown_name, const std::string& archive_path)
{
    long long length = 0;
    // The index loader logs only failures: those belong on standard error.
    BeginConsoleReport(1, 0);
    int loaded = LoadArchiveIndex(archive_path.c_str(), &length);
    EndConsoleReport();
    if (!loaded)
        return 0;
    PrintHeaderSummary(shown_name, length);
    PrintLine("%s", "");
    PrintLine("%-10s %10s %10s %10s %6s  %s", "method", "offset", "size", "stored", "ratio", "name");
    for (int32_t i = 0; i < g_entry_table.count; i++)
        PrintEntry(g_entry_table.entries[i]);
    ReleaseEntryTable();
    return 1;
}
