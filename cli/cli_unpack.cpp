// The unpack command: the index checked first, patterns with folders and hints, --keep-old-files, the engine's unpack.
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli_archive.h"
#include "cli/cli_commands.h"
#include "cli/cli_paths.h"
#include "cli/console_report.h"
#include "engine/engine.h"
#include "engine/engine_host.h"

// The name of the archive's top folder ("data" of data\music\a.ogg), or "" when entries disagree.
static std::string TopFolder(const EntryTable& table)
{
    std::string top;
    for (int32_t i = 0; i < table.count; i++) {
        const char* name = table.entries[i].name;
        const char* slash = strchr(name, '\\');
        std::string first = slash ? std::string(name, (size_t)(slash - name)) : std::string();
        if (first.empty() || (i > 0 && first != top))
            return "";
        top = first;
    }
    return top;
}

static int AnyEntryMatches(const EntryTable& table, const std::string& pattern)
{
    for (int32_t i = 0; i < table.count; i++)
        if (MatchEntryPattern(pattern.c_str(), table.entries[i].name))
            return 1;
    return 0;
}

// Tells each pattern that matches no entry of the loaded index, with a hint when it misses
// only the archive's top folder. 1 when all match.
int CheckPatternsMatch(const EntryTable& table, const PatternSet& set, const std::vector<std::string>& typed,
                              const std::string& shown_name)
{
    std::string top = TopFolder(table);
    int all_match = 1;
    for (size_t p = 0; p < set.patterns.size(); p++) {
        if (AnyEntryMatches(table, set.patterns[p]))
            continue;
        all_match = 0;
        if (!top.empty() && AnyEntryMatches(table, top + "\\" + set.patterns[p])) {
            std::string shown_top;
            if (!ArchiveToHostName(top, &shown_top))
                shown_top = top;
            PrintError("no entry of archive '%s' matches the pattern '%s'; entry names start with the folder "
                       "'%s': try '%s/%s'",
                       shown_name.c_str(), typed[p].c_str(), shown_top.c_str(), shown_top.c_str(), typed[p].c_str());
        } else {
            PrintError("no entry of archive '%s' matches the pattern '%s'", shown_name.c_str(), typed[p].c_str());
        }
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

// What an unpack extracts: the entries the patterns take, less (with -k) those whose file
// exists, which the engine then counts as failed.
struct UnpackSelection {
    const PatternSet* patterns;
    int keep_old_files;
};

static int SelectForUnpack(const char* name, void* context)
{
    UnpackSelection* selection = static_cast<UnpackSelection*>(context);
    if (!PatternSetMatches(*selection->patterns, name))
        return 0;
    if (!selection->keep_old_files)
        return 1;
    std::string host;
    if (!ArchiveToHostName(name, &host))
        return 1;  // the engine reports the name it cannot convert
    for (char& c : host)
        if (c == '\\')
            c = kHostSeparator;
    std::string reason;
    if (host.empty() || KindOfPath(host.c_str(), &reason) == kPathMissing)
        return 1;
    return kEntryKept;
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
    UnpackSelection selection = {&set, options.keep_old_files};
    int selecting = !set.patterns.empty() || options.keep_old_files;
    BeginConsoleReport(options.quiet, ShowProgress(options));
    EngineRequest request = RequestFor(options);
    int ok = UnpackArchiveWith(&request, archive.c_str(), selecting ? SelectForUnpack : nullptr, &selection);
    EndConsoleReport();
    LeaveFolder(saved);
    if (!ok) {
        PrintError("unpacking archive '%s' into '%s' failed", archive_arg.c_str(), folder_arg.c_str());
        return kExitFailure;
    }
    return kExitSuccess;
}
