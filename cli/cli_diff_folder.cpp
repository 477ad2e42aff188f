// diff ARCHIVE FOLDER: an archive against the entries a pack of the folder would give, by
// the pack's own scan (names, exclusions, methods) and the files' bytes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "cli/cli_archive.h"
#include "cli/cli_diff.h"
#include "cli/cli_pack_scan.h"
#include "cli/cli_paths.h"
#include "cli/console_report.h"
#include "engine/engine.h"
#include "engine/engine_host.h"
#include "cli/pattern_hints.h"

static int EndsWithPak(const std::string& path)
{
    return path.size() >= 4 && EqualsIgnoreAsciiCase(path.c_str() + path.size() - 4, ".pak");
}

int DiffTakesFolder(const CliOptions& options)
{
    if (!options.excludes.empty() || !options.exclude_files.empty() || options.no_compress != kDefaultNoCompress)
        return 1;
    std::string reason;
    PathKind kind = KindOfPath(ResolvePath(options.operands[1]).c_str(), &reason);
    // A name that is not there is taken as the folder it does not name, unless it reads
    // as an archive's.
    return kind == kPathFolder || (kind == kPathMissing && !EndsWithPak(options.operands[1]));
}

// Says why FOLDER cannot be compared: missing, not a folder, or the system's reason.
static int CheckFolderToCompare(const std::string& typed, const std::string& folder)
{
    std::string reason;
    switch (KindOfPath(folder.c_str(), &reason)) {
    case kPathFolder:
        return 1;
    case kPathMissing:
        PrintError("cannot compare with folder '%s': no such folder", typed.c_str());
        return 0;
    case kPathFile:
    case kPathOther:
        PrintError("cannot compare with folder '%s': not a folder", typed.c_str());
        return 0;
    case kPathUnknown:
        break;
    }
    PrintError("cannot compare with folder '%s': %s", typed.c_str(), reason.c_str());
    return 0;
}

// What the comparison of an archive's records with the folder's files reads through.
struct FolderDiff {
    std::string archive_shown;
    std::string archive_path;  // resolved
    OwnArchiveIndex own;
    PieceBuffer file_piece;   // the file's bytes, as many as the entry's piece
};

// Reads the archive's record to its end (so a damaged one is trouble whatever the file
// holds) and the file alongside it, piece by piece; sets *differ when their bytes differ.
// 0 on trouble, reported.
static int CompareWithFile(FolderDiff* diff, const Entry& record, const char* path, FILE* file, int* differ)
{
    EntryStream stream;
    EntryStreamHolder hold(&stream);
    if (!OpenEntryStream(&stream, diff->own.archive, diff->own.index.length, &record)) {
        ReportStreamFault(record, diff->archive_shown, stream);
        return 0;
    }
    *differ = 0;
    for (;;) {
        const uint8_t* piece = nullptr;
        size_t n = 0;
        if (!ReadEntryPiece(&stream, &piece, &n)) {
            ReportStreamFault(record, diff->archive_shown, stream);
            return 0;
        }
        if (n == 0)
            break;
        if (*differ)
            continue;
        size_t got = ReadBytes(file, diff->file_piece.data, n);
        if (got != n || memcmp(piece, diff->file_piece.data, n) != 0)
            *differ = 1;
    }
    // The file may go on past the record's end.
    uint8_t extra;
    if (!*differ && ReadBytes(file, &extra, 1) == 1)
        *differ = 1;
    if (ferror(file)) {
        PrintError("cannot read file '%s': %s", path, ShortReadReason("").c_str());
        return 0;
    }
    return 1;
}

// A record of the archive against the file the folder's scan gave the same name.
static int CompareRecordWithFile(void* context, const Entry& record, const Entry& scanned, std::string* detail)
{
    FolderDiff* diff = static_cast<FolderDiff*>(context);
    const char* path = scanned.path ? scanned.path : scanned.name;
    int64_t length = 0;
    std::string reason;
    FILE* file = OpenSourceFile(path, &length, &reason);
    if (!file) {
        PrintError("cannot read file '%s': %s", path, reason.c_str());
        return 0;
    }
    int differ = 0;
    int ok = CompareWithFile(diff, record, path, file, &differ);
    fclose(file);
    if (!ok)
        return 0;
    detail->clear();
    if (record.sz != length)
        *detail = "size " + std::to_string(record.sz) + " -> " + std::to_string(length);
    else if (differ)
        *detail = "content differs";
    if ((record.flags & 1) != (scanned.flags & 1))
        *detail += std::string(detail->empty() ? "" : ", ") + "method " + EntryMethodName(record) + " -> " +
                   EntryMethodName(scanned);
    return 1;
}

// The names of a table without their first component, sorted; 0 when some name has none.
static int NamesBelowTop(const EntryTable& table, std::vector<std::string>* rest)
{
    for (int32_t i = 0; i < table.count; i++) {
        const char* slash = strchr(table.entries[i].name, '\\');
        if (!slash)
            return 0;
        rest->push_back(slash + 1);
    }
    std::sort(rest->begin(), rest->end());
    return 1;
}

// Says so when the archive and the folder differ only in the top folder their names start
// with (the same tree packed from a folder of another name).
static void HintTopFolderOnly(const EntryTable& archive, const EntryTable& folder, const std::string& archive_shown,
                              const std::string& folder_arg)
{
    std::string archive_top = ArchiveTopFolder(archive);
    std::string folder_top = ArchiveTopFolder(folder);
    std::vector<std::string> archive_rest, folder_rest;
    if (archive_top.empty() || folder_top.empty() || archive_top == folder_top ||
        !NamesBelowTop(archive, &archive_rest) || !NamesBelowTop(folder, &folder_rest) || archive_rest != folder_rest)
        return;
    PrintError("only the top folder differs: the entries of archive '%s' start with '%s', a pack of folder '%s' "
               "would start them with '%s' (a pack names its entries after the folder); below it the names are "
               "the same: compare with a folder named '%s' to compare the files",
               archive_shown.c_str(), ShownEntryName(archive_top).c_str(), folder_arg.c_str(),
               ShownEntryName(folder_top).c_str(), ShownEntryName(archive_top).c_str());
}

// Scans the folder (a name in the current folder) as a pack into archive with the request
// would and compares its files with the archive's records; *exclude_hits receives what
// each of the request's exclude patterns left out, as the pack's dry run gives it.
static int DiffInParent(const CliOptions& options, const EngineRequest& request, const std::string& name,
                        FolderDiff* diff, std::vector<int>* exclude_hits, std::vector<std::string>* names)
{
    // The scan's warnings show; the list's log line does not. The archive is never packed
    // into itself, whatever its name.
    FolderListing scan;
    BeginConsoleReport(1, 0);
    std::string root = name + "\\";
    int scanned = ListFolderForPack(&request, root.c_str(), diff->archive_path.c_str(), options.no_compress.c_str(), 0,
                                    &scan);
    exclude_hits->swap(scan.exclude_hits);
    EndConsoleReport();
    for (int32_t i = 0; i < scan.table.count; i++)
        names->push_back(scan.table.entries[i].name);
    const std::string& folder_arg = options.operands[1];
    if (!scanned) {
        PrintError("cannot scan folder '%s': %s", folder_arg.c_str(),
                   scan.stopped.empty() ? "out of memory" : scan.stopped.c_str());
        return kExitTrouble;
    }
    // A file the pack would fail on has no entry to compare.
    for (const auto& problem : scan.problems) {
        const Entry& entry = scan.table.entries[problem.first];
        PrintError("%s '%s': %s", problem.second.what.c_str(), entry.path ? entry.path : entry.name,
                   problem.second.reason.c_str());
    }
    // So does a file too large for any archive, at which the pack would stop.
    int too_large = 0;
    for (int32_t i = 0; i < scan.table.count; i++) {
        const Entry& entry = scan.table.entries[i];
        if (!scan.problems.count(i) && ListedFileTooLarge(&entry)) {
            PrintError("cannot pack '%s': %s", entry.path ? entry.path : entry.name, kTooLargeForArchive);
            too_large++;
        }
    }
    if (!scan.problems.empty() || too_large) {
        PrintError("cannot compare archive '%s' with folder '%s': packing the folder would fail",
                   diff->archive_shown.c_str(), folder_arg.c_str());
        return kExitTrouble;
    }
    int code = DiffEntryTables(diff->own.table, scan.table, CompareRecordWithFile, diff);
    if (code == kExitFailure)
        HintTopFolderOnly(diff->own.table, scan.table, diff->archive_shown, folder_arg);
    return code;
}

int RunDiffWithFolder(const CliOptions& options)
{
    int code = ApplyNameCodepage(options);
    if (code != kExitSuccess)
        return code;
    ExcludeSet excludes;
    if (!GatherExcludes(options, &excludes, &code))
        return code == kExitUsage ? UsageError(options.command, nullptr) : kExitTrouble;
    const std::string& archive_arg = options.operands[0];
    const std::string& folder_arg = options.operands[1];
    FolderDiff diff;
    diff.archive_shown = archive_arg;
    diff.archive_path = ResolvePath(archive_arg);
    if (!LoadIndexForCommand(archive_arg, diff.archive_path, &diff.own))
        return kExitTrouble;
    if (!diff.file_piece.data) {
        PrintError("cannot read archive '%s': out of memory", archive_arg.c_str());
        return kExitTrouble;
    }
    std::string folder = ResolvePath(folder_arg);
    if (!CheckFolderToCompare(folder_arg, folder))
        return kExitTrouble;
    std::string parent;
    std::string name;
    if (!SplitLastComponent(folder, &parent, &name)) {
        PrintError("cannot compare with folder '%s': a root folder has no name to start the entry names with",
                   folder_arg.c_str());
        return kExitTrouble;
    }
    std::string saved;
    if (!EnterFolder(parent, &saved))
        return kExitTrouble;
    EngineRequest request = RequestFor(options);
    request.excludes = excludes.patterns;
    std::vector<int> exclude_hits;
    std::vector<std::string> names;
    code = DiffInParent(options, request, name, &diff, &exclude_hits, &names);
    LeaveFolder(saved);
    WarnUnusedExcludes(excludes, exclude_hits, names);
    return code;
}
