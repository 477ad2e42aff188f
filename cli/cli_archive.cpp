// Reading an archive's index for list, verify, unpack, cat and diff, and saying why it cannot be read.
#include "cli/cli_archive.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/console_report.h"
#include "engine/engine_host.h"
#include "cli/terminal_text.h"
#include "engine/engine.h"
#include "report/report.h"

int CheckArchiveReadable(const std::string& shown_name, const std::string& archive_path)
{
    std::string reason;
    PathKind kind = KindOfPath(archive_path.c_str(), &reason);
    if (kind == kPathFolder) {
        PrintError("cannot open archive '%s': it is a folder", shown_name.c_str());
        return 0;
    }
    FILE* file = fopen(archive_path.c_str(), "rb");
    if (!file) {
        PrintError("cannot open archive '%s': %s", shown_name.c_str(), strerror(errno));
        return 0;
    }
    fclose(file);
    return 1;
}

// 1 when some name of the table is not ASCII and every such name is valid UTF-8: names an
// earlier pak wrote on Linux as they came, which a code page would read as other letters.
static int NamesLookLikeUtf8(const EntryTable& table)
{
    int beyond_ascii = 0;
    for (int32_t i = 0; i < table.count; i++) {
        const char* name = table.entries[i].name;
        size_t length = strlen(name);
        int ascii = 1;
        for (size_t k = 0; k < length && ascii; k++)
            ascii = (unsigned char)name[k] < 0x80;
        // An ASCII name reads the same either way, so it counts neither for nor against UTF-8.
        if (ascii)
            continue;
        if (!IsUtf8(name, length))
            return 0;
        beyond_ascii = 1;
    }
    return beyond_ascii;
}

int LoadIndexForCommand(const std::string& shown_name, const std::string& archive_path, OwnArchiveIndex* own)
{
    if (!CheckArchiveReadable(shown_name, archive_path))
        return 0;
    // Only failures are logged here: those are error lines, bound for standard error.
    BeginConsoleReport(1, 0);
    int loaded = LoadOwnIndex(archive_path.c_str(), own, ProcessSink());
    EndConsoleReport();
    if (!loaded && own->index.out_of_memory)
        PrintError("cannot read archive '%s': out of memory for its index (%d entries, %d bytes)", shown_name.c_str(),
                   (int)own->header.file_count, (int)own->header.fat_size);
    else if (!loaded)
        PrintError("cannot read archive '%s': %s", shown_name.c_str(), DiagnoseArchive(archive_path).c_str());
    else if (NameCodepage()[0] && NamesLookLikeUtf8(own->table))
        PrintError("warning: the names of archive '%s' that are not ASCII are all UTF-8, as pak wrote them on "
                   "Linux before it took code page cp1251 by default; read in code page %s they become other "
                   "letters: give --name-codepage raw to keep their bytes",
                   shown_name.c_str(), NameCodepage());
    return loaded;
}

int ArchiveIsProtected(const ArchiveHeader& header)
{
    return header.version >= 2 && header.protection_word != ProtectionWord(&header, nullptr);
}
