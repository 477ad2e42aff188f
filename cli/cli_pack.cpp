// The pack command: checks of the folder and the archive's place, excludes, the password's hash, the engine's pack.
#include <string>
#include <vector>

#include "cli/cli_archive.h"
#include "cli/cli_commands.h"
#include "cli/cli_pack_scan.h"
#include "cli/cli_password.h"
#include "cli/cli_paths.h"
#include "cli/console_report.h"
#include "engine/engine.h"
#include "engine/engine_host.h"
#include "report/report.h"

// Says why FOLDER cannot be packed: missing, not a folder (often the arguments swapped), or the system's reason.
static int CheckFolderToPack(const std::string& typed, const std::string& folder)
{
    std::string reason;
    switch (KindOfPath(folder.c_str(), &reason)) {
    case kPathFolder:
        return 1;
    case kPathMissing:
        PrintError("cannot pack '%s': no such folder", typed.c_str());
        return 0;
    case kPathFile:
    case kPathOther:
        PrintError("cannot pack '%s': not a folder (pak pack takes the FOLDER first, then the ARCHIVE)",
                   typed.c_str());
        return 0;
    case kPathUnknown:
        break;
    }
    PrintError("cannot pack '%s': %s", typed.c_str(), reason.c_str());
    return 0;
}

// The folder part of a path as the user typed it, or resolved_parent when it has none.
static std::string TypedParent(const std::string& typed, const std::string& resolved_parent)
{
    // "out/maps.pak" gives "out", "/maps.pak" gives "/" because the second loop stops at one
    // character, and "maps.pak" leaves end at 0, so the resolved parent is shown instead.
    size_t end = typed.size();
    while (end > 0 && !IsPathSeparator(typed[end - 1]))
        end--;
    while (end > 1 && IsPathSeparator(typed[end - 1]))
        end--;
    return end > 0 ? typed.substr(0, end) : resolved_parent;
}

// Says why the archive cannot be created where it is asked for, before any work is done.
static int CheckArchiveTarget(const std::string& typed, const std::string& archive)
{
    // The header is written again at byte 0 when the index is done: an archive needs a
    // file of its own, never standard output, which carries the log.
    static const char kFileOnly[] = "the header is rewritten at the end, so an archive cannot go to a pipe";
    if (typed == "-") {
        PrintError("cannot create archive '-': pak writes an archive to a file, not to standard output (%s); "
                   "write './-' for a file named '-'",
                   kFileOnly);
        return 0;
    }
    FileIdentity output = {}, target = {};
    if (IdentityOfOpenFile(stdout, &output) && IdentityOfPath(archive.c_str(), &target) &&
        SameIdentity(output, target)) {
        PrintError("cannot create archive '%s': it is standard output (or the file it goes to), which carries the "
                   "log; an archive needs a file of its own (%s)",
                   typed.c_str(), kFileOnly);
        return 0;
    }
    std::string reason;
    PathKind kind = KindOfPath(archive.c_str(), &reason);
    if (kind == kPathFolder) {
        PrintError("cannot create archive '%s': it is a folder", typed.c_str());
        return 0;
    }
    std::string parent;
    std::string name;
    if (!SplitLastComponent(archive, &parent, &name))
        return 1;
    PathKind parent_kind = KindOfPath(parent.c_str(), &reason);
    parent = TypedParent(typed, parent);
    switch (parent_kind) {
    case kPathFolder:
        return 1;
    case kPathMissing:
        PrintError("cannot create archive '%s': its folder '%s' does not exist", typed.c_str(), parent.c_str());
        return 0;
    case kPathFile:
    case kPathOther:
        PrintError("cannot create archive '%s': '%s' is not a folder", typed.c_str(), parent.c_str());
        return 0;
    case kPathUnknown:
        break;
    }
    PrintError("cannot create archive '%s': %s", typed.c_str(), reason.c_str());
    return 0;
}

// The entry names of the archive just written (none when it cannot be read).
static void NamesOfArchive(const std::string& archive, std::vector<std::string>* names)
{
    OwnArchiveIndex own;
    BeginConsoleReport(1, 0);
    int loaded = LoadOwnIndex(archive.c_str(), &own, ProcessSink());
    EndConsoleReport();
    for (int32_t i = 0; loaded && i < own.table.count; i++)
        names->push_back(own.table.entries[i].name);
}

// Runs the pack (or its dry run) in the folder's parent, with the excludes and the password's hash in its request.
static int PackInParent(const CliOptions& options, const std::string& parent, const std::string& name,
                        const std::string& archive, const ExcludeSet& excludes, const PasswordChoice& password)
{
    std::string saved;
    if (!EnterFolder(parent, &saved))
        return 0;
    EngineRequest request = RequestFor(options);
    request.excludes = excludes.patterns;
    request.has_password = password.given;
    request.password_hash = password.hash;
    std::vector<int> exclude_hits;
    std::vector<std::string> names;  // what the pack took, for the hints of unused excludes
    int ok;
    if (options.dry_run) {
        ok = PrintPackPlan(&request, name, options.no_compress, archive, &exclude_hits, options.update, &names,
                           options.rehash);
    } else {
        InterruptNote note("packing folder '" + options.operands[0] + "' into '" + options.operands[1] + "'",
                           options.operands[1], archive);
        BeginConsoleReport(options.quiet, ShowProgress(options));
        // pak keeps the update cache after every pack, so that the next --update can reuse.
        ok = PackFolderKeepingCache(&request, name.c_str(), archive.c_str(), options.no_compress.c_str(),
                                    options.update, &exclude_hits,
                                    options.rehash);
        EndConsoleReport();
    }
    LeaveFolder(saved);
    if (!options.dry_run && ok && SomeExcludeUnused(excludes, exclude_hits))
        NamesOfArchive(archive, &names);
    WarnUnusedExcludes(excludes, exclude_hits, names);
    return ok;
}

int RunPack(const CliOptions& options)
{
    const std::string& folder_arg = options.operands[0];
    const std::string& archive_arg = options.operands[1];
    int code = ApplyNameCodepage(options);
    if (code != kExitSuccess)
        return code;
    ExcludeSet excludes;
    if (!GatherExcludes(options, &excludes, &code))
        return code == kExitUsage ? UsageError(options.command, nullptr) : code;
    std::string folder = ResolvePath(folder_arg);
    if (!CheckFolderToPack(folder_arg, folder))
        return kExitFailure;
    std::string parent;
    std::string name;
    if (!SplitLastComponent(folder, &parent, &name)) {
        PrintError("cannot pack '%s': a root folder has no name to start the entry names with", folder_arg.c_str());
        return kExitFailure;
    }
    std::string archive = ResolvePath(archive_arg);
    if (!options.dry_run && !CheckArchiveTarget(archive_arg, archive))
        return kExitFailure;
    PasswordChoice password;
    if (!ObtainPasswordHash(options, 1, &password))
        return kExitFailure;
    int ok = PackInParent(options, parent, name, archive, excludes, password);
    if (options.dry_run) {
        if (ok == kPlanEmpty)
            PrintError("no file of folder '%s' would be packed", folder_arg.c_str());
        if (ok == kPlanFails)
            PrintError("packing folder '%s' would fail", folder_arg.c_str());
        return ok == kPlanPacks ? kExitSuccess : kExitFailure;
    }
    if (!ok)
        PrintError("packing folder '%s' into '%s' failed", folder_arg.c_str(), archive_arg.c_str());
    return ok ? kExitSuccess : kExitFailure;
}
