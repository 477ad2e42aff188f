// The unpack command: the index checked first, patterns with folders and hints, --keep-old-files, the engine's unpack.
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/cli_archive.h"
#include "cli/cli_commands.h"
#include "cli/cli_paths.h"
#include "cli/console.h"
#include "cli/console_report.h"
#include "engine/engine.h"
#include "engine/engine_host.h"
#include "cli/pattern_hints.h"

// Tells each pattern that matches no entry of the loaded index, with a hint when it misses
// only the archive's top folder or the case of letters beyond ASCII. 1 when all match.
static int AnyEntryMatches(const EntryTable& table, const std::string& pattern)
{
    for (int32_t i = 0; i < table.count; i++)
        if (MatchEntryPattern(pattern.c_str(), table.entries[i].name))
            return 1;
    return 0;
}

int CheckPatternsMatch(const EntryTable& table, const PatternSet& set, const std::vector<std::string>& typed,
                       const std::string& shown_name)
{
    int all_match = 1;
    for (size_t p = 0; p < set.patterns.size(); p++) {
        if (AnyEntryMatches(table, set.patterns[p]))
            continue;
        all_match = 0;
        PrintError("no entry of archive '%s' matches the pattern '%s'%s", shown_name.c_str(), typed[p].c_str(),
                   MissedPatternHint(table, set.patterns[p], typed[p]).c_str());
    }
    return all_match;
}

// Converts typed patterns to the archive's code page. kExitSuccess or the usage error's code.
int PatternsInArchiveBytes(const CliOptions& options, const std::vector<std::string>& typed, PatternSet* set)
{
    for (const std::string& pattern : typed) {
        std::string converted;
        if (!HostToArchiveName(pattern, &converted)) {
            std::string message = "the pattern '" + pattern + "' cannot be written in code page '" +
                                  NameCodepage() + "'";
            return UsageError(options.command, message.c_str());
        }
        set->patterns.push_back(converted);
    }
    return kExitSuccess;
}

int PatternOperands(const CliOptions& options, size_t first, std::vector<std::string>* typed, PatternSet* set)
{
    int code = ApplyNameCodepage(options);
    if (code != kExitSuccess)
        return code;
    typed->assign(options.operands.begin() + (std::ptrdiff_t)first, options.operands.end());
    // Names in the archive are in its code page; so must the patterns be.
    return PatternsInArchiveBytes(options, *typed, set);
}

// What an unpack extracts: the entries the patterns take, less (with -k or
// --skip-old-files) those whose file exists. It counts the files that exist: those kept
// (-k: failed entries the engine logs; --skip-old-files: left out in silence) or, else,
// those about to be replaced. Whether each top folder exists is remembered, so a tree
// unpacked into a new folder costs one look per top folder, not one per file (and a name
// however deep costs at most two looks).
struct UnpackSelection {
    const PatternSet* patterns;
    int keep_old_files;
    int skip_old_files;
    long long existing = 0;
    std::unordered_map<std::string, int> tops;  // first component of a host path -> 1 when it is a folder
};

// 1 when a file, link or folder sits at the entry's host path; 0 also when the host cannot
// tell (the engine then fails the entry with the reason).
static int EntryFileExists(UnpackSelection* selection, const char* name)
{
    std::string host;
    if (!ArchiveToHostName(name, &host))
        return 0;  // the engine reports the name it cannot convert
    for (char& c : host)
        if (c == '\\')
            c = kHostSeparator;
    if (host.empty())
        return 0;
    std::string reason;
    size_t slash = host.find(kHostSeparator);
    if (slash != std::string::npos) {
        std::string top = host.substr(0, slash);
        auto known = selection->tops.find(top);
        if (known == selection->tops.end())
            known = selection->tops.emplace(top, KindOfPath(top.c_str(), &reason) == kPathFolder).first;
        if (!known->second)
            return 0;
    }
    PathKind kind = KindOfPath(host.c_str(), &reason);
    return kind == kPathFile || kind == kPathFolder || kind == kPathOther;
}

static int SelectForUnpack(const char* name, void* context)
{
    UnpackSelection* selection = static_cast<UnpackSelection*>(context);
    if (!PatternSetMatches(*selection->patterns, name))
        return 0;
    if (!EntryFileExists(selection, name))
        return 1;
    selection->existing++;
    if (selection->skip_old_files)
        return 0;
    return selection->keep_old_files ? kEntryKept : 1;
}

// Loads the index to check it and the patterns before anything is created. 1 when the unpack may go on.
static int PrepareUnpack(const std::string& archive_arg, const std::string& archive, const PatternSet& set,
                         const std::vector<std::string>& typed)
{
    OwnArchiveIndex own;
    if (!LoadIndexForCommand(archive_arg, archive, &own))
        return 0;
    return CheckPatternsMatch(own.table, set, typed, archive_arg);
}

// After the log: with --skip-old-files, a line of its own that counts the files kept;
// otherwise, on standard error, how many existing files the unpack wrote over. Quiet says
// neither.
static void ReportExistingFiles(const CliOptions& options, const std::string& folder_arg, long long existing, int ok)
{
    if (options.skip_old_files) {
        if (!options.quiet)
            fprintf(stdout, "skipped: %lld existing files kept as they were%s", existing, kConsoleLineEnd);
        return;
    }
    if (options.keep_old_files || options.quiet || existing == 0)
        return;
    if (ok)
        PrintError("%lld existing files in '%s' were replaced", existing, folder_arg.c_str());
    else
        PrintError("%lld existing files in '%s' were to be replaced (a failed entry leaves its file as it was)",
                   existing, folder_arg.c_str());
}

int RunUnpack(const CliOptions& options)
{
    const std::string& archive_arg = options.operands[0];
    const std::string& folder_arg = options.operands[1];
    std::vector<std::string> typed;
    PatternSet set;
    int code = PatternOperands(options, 2, &typed, &set);
    if (code != kExitSuccess)
        return code;
    std::string archive = ResolvePath(archive_arg);
    if (!PrepareUnpack(archive_arg, archive, set, typed))
        return kExitFailure;
    std::string folder = ResolvePath(folder_arg);
    std::string failed_folder;
    std::string reason;
    if (!MakeFolderTree(folder, &failed_folder, &reason)) {
        PrintError("cannot create folder '%s': %s", failed_folder.c_str(), reason.c_str());
        return kExitFailure;
    }
    std::string saved;
    if (!EnterFolder(folder, &saved))
        return kExitFailure;
    UnpackSelection selection;
    selection.patterns = &set;
    selection.keep_old_files = options.keep_old_files;
    selection.skip_old_files = options.skip_old_files;
    BeginConsoleReport(options.quiet, ShowProgress(options));
    EngineRequest request = RequestFor(options);
    // Messages about kept files name them below the folder as the user gave it.
    std::string shown_folder = folder_arg;
    if (!IsPathSeparator(shown_folder.back()))
        shown_folder += kHostSeparator;
    request.shown_folder = shown_folder.c_str();
    int ok = UnpackArchiveWith(&request, archive.c_str(), SelectForUnpack, &selection);
    EndConsoleReport();
    LeaveFolder(saved);
    ReportExistingFiles(options, folder_arg, selection.existing, ok);
    if (!ok) {
        if (options.keep_old_files && selection.existing > 0)
            PrintError("unpacking archive '%s' into '%s' failed: %lld existing files were kept (-k); "
                       "--skip-old-files keeps them without failing",
                       archive_arg.c_str(), folder_arg.c_str(), selection.existing);
        else
            PrintError("unpacking archive '%s' into '%s' failed", archive_arg.c_str(), folder_arg.c_str());
        return kExitFailure;
    }
    return kExitSuccess;
}
