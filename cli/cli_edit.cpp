// The add and delete commands: an archive edited without its folder, names made as a pack makes them.
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/cli_archive.h"
#include "cli/cli_commands.h"
#include "cli/cli_diff.h"
#include "cli/cli_paths.h"
#include "cli/console.h"
#include "cli/console_report.h"
#include "engine/engine.h"
#include "engine/engine_host.h"
#include "report/report.h"
#include "cli/terminal_text.h"

// What a PATH that names no entry can do instead, after the reason ("; ..." or "").
static const char kRenameAdvice[] = "; --as NAME adds a single file under a name of its own";

// The components of a typed relative path ("." and empty ones dropped). 0, with the reason
// (advice, "" or "; ...", after those of an absolute path and a ".."), for an absolute
// path, one with a "..", or one with nothing left.
static int RelativeComponents(const std::string& typed, std::vector<std::string>* components, std::string* reason,
                              const char* advice = "")
{
    if (PathRootLength(typed) > 0 || (typed.size() >= 2 && typed[1] == ':' && kHostSeparator == '\\')) {
        *reason = std::string("not a relative path (entry names are made from the path as typed") + advice + ")";
        return 0;
    }
    components->clear();
    size_t start = 0;
    while (start <= typed.size()) {
        size_t end = start;
        while (end < typed.size() && !IsPathSeparator(typed[end]))
            end++;
        std::string part = typed.substr(start, end - start);
        if (part == "..") {
            *reason = std::string("a path with '..' names no entry") + (advice[0] ? " (" + std::string(advice + 2) + ")" : "");
            return 0;
        }
        if (!part.empty() && part != ".")
            components->push_back(part);
        start = end + 1;
    }
    if (components->empty()) {
        *reason = "it names no file or folder below the current folder";
        return 0;
    }
    return 1;
}

// The archive name a pack gives the components: in the archive's code page, lower-cased,
// joined by backslashes. 0 with the reason when it cannot be written: the name rule a
// pack and an unpack keep (archive_name.h), or a .pak file, which a pack never stores.
static int ArchiveNameOf(const std::vector<std::string>& components, std::string* name, std::string* reason)
{
    name->clear();
    for (const std::string& part : components) {
        std::string converted;
        if (!HostToArchiveName(part, &converted)) {
            *reason = std::string("its name cannot be written in code page ") + NameCodepage();
            return 0;
        }
        if (const char* fault = ArchiveComponentFault(converted)) {
            *reason = fault;
            return 0;
        }
        if (!name->empty())
            *name += '\\';
        *name += converted;
    }
    if (const char* fault = ArchiveNameFault(name->c_str())) {
        *reason = fault;
        return 0;
    }
    if (EqualsIgnoreAsciiCase(PathExtensionOf(components.back().c_str()), "pak")) {
        *reason = "a pack never stores .pak files";
        return 0;
    }
    LowerAscii(&(*name)[0]);
    return 1;
}

static std::string JoinHost(const std::vector<std::string>& components)
{
    std::string path;
    for (const std::string& part : components)
        path += (path.empty() ? "" : std::string(1, kHostSeparator)) + part;
    return path;
}

// The files below a folder as a pack of it names them, the archive itself left out. 0
// after telling why (a file the pack would fail on, an empty folder).
static int FolderAdditions(const std::string& typed, const std::string& host_folder, const std::string& prefix,
                           const std::string& archive, std::vector<EditAddition>* additions)
{
    EngineRequest request;
    request.sink = ProcessSink();
    FolderListing scan;
    BeginConsoleReport(0, 0);
    int scanned = ListFolderForPack(&request, (host_folder + "\\").c_str(), archive.c_str(), nullptr, 0, &scan);
    EndConsoleReport();
    if (!scanned) {
        PrintError("cannot add folder '%s': %s", typed.c_str(),
                   scan.stopped.empty() ? "out of memory" : scan.stopped.c_str());
        return 0;
    }
    for (const auto& problem : scan.problems) {
        const Entry& entry = scan.table.entries[problem.first];
        PrintError("%s '%s': %s", problem.second.what.c_str(), entry.path ? entry.path : entry.name,
                   problem.second.reason.c_str());
    }
    if (!scan.problems.empty())
        return 0;
    if (scan.table.count == 0) {
        PrintError("cannot add folder '%s': it holds no file to pack", typed.c_str());
        return 0;
    }
    // The scan spells the root as typed, host separators and all; a pack's names have backslashes.
    std::string root;
    HostToArchiveName(host_folder, &root);
    for (int32_t i = 0; i < scan.table.count; i++) {
        const Entry& entry = scan.table.entries[i];
        additions->push_back({prefix + (entry.name + root.size()), entry.path});
    }
    return 1;
}

// 1, after telling so, when the file at host is the archive being added to: the archive is
// never packed into itself, whatever name or link reaches it.
static int IsTheArchive(const std::string& typed, const std::string& host, const std::string& archive)
{
    FileIdentity file_identity, archive_identity;
    if (IdentityOfPath(host.c_str(), &file_identity) && IdentityOfPath(archive.c_str(), &archive_identity) &&
        SameIdentity(file_identity, archive_identity)) {
        PrintError("cannot add '%s': it is the archive being added to", typed.c_str());
        return 1;
    }
    return 0;
}

// A file added under the name --as gives: its path names no entry, so any path that reads
// a file will do ("..", absolute). 0 after telling why not.
static int RenamedAddition(const std::string& typed, const std::string& as_name, const std::string& archive,
                           std::vector<EditAddition>* additions)
{
    std::string reason;
    PathKind kind = KindOfPath(typed.c_str(), &reason);
    if (kind == kPathFolder) {
        PrintError("cannot add '%s' as '%s': --as renames a single file, not a folder", typed.c_str(),
                   as_name.c_str());
        return 0;
    }
    if (kind != kPathFile) {
        PrintError("cannot add '%s': %s", typed.c_str(),
                   kind == kPathMissing ? "no such file" : (kind == kPathOther ? "not a regular file" : reason.c_str()));
        return 0;
    }
    if (IsTheArchive(typed, typed, archive))
        return 0;
    std::vector<std::string> named;
    std::string name;
    if (!RelativeComponents(as_name, &named, &reason) || !ArchiveNameOf(named, &name, &reason)) {
        PrintError("cannot add '%s' as '%s': %s", typed.c_str(), as_name.c_str(), reason.c_str());
        return 0;
    }
    additions->push_back({name, typed});
    return 1;
}

// The additions one PATH makes (a file, or every file below a folder); as_name, when not
// empty, renames a file. 0 after telling why not.
static int PathAdditions(const std::string& typed, const std::string& as_name, const std::string& archive,
                         std::vector<EditAddition>* additions)
{
    if (!as_name.empty())
        return RenamedAddition(typed, as_name, archive, additions);
    std::vector<std::string> components;
    std::string reason;
    std::string name;
    if (!RelativeComponents(typed, &components, &reason, kRenameAdvice)) {
        PrintError("cannot add '%s': %s", typed.c_str(), reason.c_str());
        return 0;
    }
    std::string host = JoinHost(components);
    PathKind kind = KindOfPath(host.c_str(), &reason);
    if (kind == kPathFolder) {
        if (!ArchiveNameOf(components, &name, &reason)) {
            PrintError("cannot add '%s': %s", typed.c_str(), reason.c_str());
            return 0;
        }
        return FolderAdditions(typed, host, name, archive, additions);
    }
    if (kind != kPathFile) {
        PrintError("cannot add '%s': %s", typed.c_str(),
                   kind == kPathMissing ? "no such file or folder"
                                        : (kind == kPathOther ? "not a regular file" : reason.c_str()));
        return 0;
    }
    if (IsTheArchive(typed, host, archive))
        return 0;
    if (!ArchiveNameOf(components, &name, &reason)) {        PrintError("cannot add '%s': %s", typed.c_str(), reason.c_str());
        return 0;
    }
    additions->push_back({name, host});
    return 1;
}

// Drops additions of one name from one file; two files of one name are an error.
static int UniqueAdditions(std::vector<EditAddition>* additions)
{
    std::unordered_map<std::string, std::string> seen;
    std::vector<EditAddition> unique;
    for (const EditAddition& addition : *additions) {
        auto placed = seen.emplace(addition.name, addition.path);
        if (placed.second) {
            unique.push_back(addition);
        } else if (placed.first->second != addition.path) {
            std::string shown;
            if (!ArchiveToHostName(addition.name, &shown))
                shown = addition.name;
            PrintError("cannot add '%s': its archive name '%s' is taken by '%s'", addition.path.c_str(), shown.c_str(),
                       placed.first->second.c_str());
            return 0;
        }
    }
    additions->swap(unique);
    return 1;
}

// The folders a name stands in ("data", "data\\sub" for data\\sub\\a.txt).
static std::vector<std::string> FoldersOf(const std::string& name)
{
    std::vector<std::string> folders;
    for (size_t at = name.find('\\'); at != std::string::npos; at = name.find('\\', at + 1))
        folders.push_back(name.substr(0, at));
    return folders;
}

// A name that is a file in one place and a folder in another cannot be unpacked, and a pack
// of such a tree cannot exist: an addition may not make one. 0 after telling which.
static int AdditionsFitTheTree(const EntryTable& old, const std::vector<EditAddition>& additions)
{
    std::unordered_map<std::string, std::string> files, folders;  // name -> where it comes from
    for (int32_t i = 0; i < old.count; i++) {
        files.emplace(old.entries[i].name, "the archive");
        for (const std::string& folder : FoldersOf(old.entries[i].name))
            folders.emplace(folder, "the archive");
    }
    for (const EditAddition& addition : additions) {
        files.emplace(addition.name, addition.path);
        for (const std::string& folder : FoldersOf(addition.name))
            folders.emplace(folder, addition.path);
    }
    for (const EditAddition& addition : additions) {
        std::string clash;
        auto folder = folders.find(addition.name);
        if (folder != folders.end())
            clash = "it is a folder of " + folder->second;
        for (const std::string& part : FoldersOf(addition.name)) {
            auto file = files.find(part);
            if (file != files.end() && clash.empty())
                clash = "a file of " + file->second + " has the name of its folder";
        }
        if (!clash.empty()) {
            std::string shown;
            if (!ArchiveToHostName(addition.name, &shown))
                shown = addition.name;
            PrintError("cannot add '%s' as '%s': %s", addition.path.c_str(), shown.c_str(), clash.c_str());
            return 0;
        }
    }
    return 1;
}

// Takes the lock of the archive's edits before the archive is read here, so that the edit
// starts from the archive an edit running meanwhile leaves (and on Windows holds it open
// while no other edit replaces it); an output link that the kernel's rule for shared
// sticky folders would not follow is refused first. 0 after the engine said why.
static int LockBeforeReading(const CliOptions& options, const std::string& archive, ArchiveLock* lock)
{
    BeginConsoleReport(options.quiet, ShowProgress(options));
    int locked = LockArchiveForEdit(archive.c_str(), lock, ProcessSink());
    EndConsoleReport();
    return locked;
}

// Runs the engine's edit with the console report, under the lock already held.
static int RunEdit(const CliOptions& options, const std::string& archive, const ArchiveEditRequest& request,
                   const ArchiveLock* lock)
{
    EngineRequest choices = RequestFor(options);
    const std::string& archive_arg = options.operands[0];
    InterruptNote note((options.command == kCommandAdd ? "adding to archive '" : "deleting from archive '") +
                           archive_arg + "'",
                       archive_arg, archive);
    BeginConsoleReport(options.quiet, ShowProgress(options));
    int ok = EditArchive(&choices, archive.c_str(), &request, lock);
    EndConsoleReport();
    return ok;
}

int RunAdd(const CliOptions& options)
{
    const std::string& archive_arg = options.operands[0];
    if (!options.as_name.empty() && options.operands.size() != 2)
        return UsageError(options.command, "add: --as renames a single file: give exactly one PATH");
    int code = ApplyNameCodepage(options);
    if (code != kExitSuccess)
        return code;
    std::string archive = ResolvePath(archive_arg);
    ArchiveEditRequest request;
    request.no_compress_text = options.no_compress.c_str();
    ArchiveLock lock;
    if (!LockBeforeReading(options, archive, &lock)) {
        PrintError("adding to archive '%s' failed", archive_arg.c_str());
        return kExitFailure;
    }
    {
        OwnArchiveIndex own;
        if (!LoadIndexForCommand(archive_arg, archive, &own))
            return kExitFailure;
        for (size_t i = 1; i < options.operands.size(); i++)
            if (!PathAdditions(options.operands[i], options.as_name, archive, &request.additions))
                return kExitFailure;
        if (!UniqueAdditions(&request.additions) || !AdditionsFitTheTree(own.table, request.additions))
            return kExitFailure;
    }
    if (!RunEdit(options, archive, request, &lock)) {
        PrintError("adding to archive '%s' failed", archive_arg.c_str());
        return kExitFailure;
    }
    return kExitSuccess;
}

int RunDelete(const CliOptions& options)
{
    const std::string& archive_arg = options.operands[0];
    std::vector<std::string> typed;
    PatternSet set;
    int code = PatternOperands(options, 1, &typed, &set);
    if (code != kExitSuccess)
        return code;
    std::string archive = ResolvePath(archive_arg);
    ArchiveEditRequest request;
    request.no_compress_text = options.no_compress.c_str();
    ArchiveLock lock;
    if (!LockBeforeReading(options, archive, &lock)) {
        PrintError("deleting from archive '%s' failed", archive_arg.c_str());
        return kExitFailure;
    }
    {
        OwnArchiveIndex own;
        if (!LoadIndexForCommand(archive_arg, archive, &own) ||
            !CheckPatternsMatch(own.table, set, typed, archive_arg))
            return kExitFailure;
        int32_t left = 0;
        for (int32_t i = 0; i < own.table.count; i++) {
            if (PatternSetMatches(set, own.table.entries[i].name))
                request.deletions.push_back(own.table.entries[i].name);
            else
                left++;
        }
        if (left == 0) {
            PrintError("cannot delete from archive '%s': no entry would be left (an archive holds at least one)",
                       archive_arg.c_str());
            return kExitFailure;
        }
    }
    if (!RunEdit(options, archive, request, &lock)) {
        PrintError("deleting from archive '%s' failed", archive_arg.c_str());
        return kExitFailure;
    }
    // The log names the entries kept; the ones that left are named after it.
    for (size_t i = 0; !options.quiet && i < request.deletions.size(); i++) {
        std::string line = "deleted  " + ShownEntryName(request.deletions[i]);
        WriteShown(stdout, line.data(), line.size());
        fputs(kConsoleLineEnd, stdout);
    }
    return kExitSuccess;
}
