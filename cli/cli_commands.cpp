// The pack, unpack, verify and help commands and the program itself: from a parsed command line to engine calls.
#include "cli/cli_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/cli_archive.h"
#include "cli/cli_help.h"
#include "cli/cli_pack_scan.h"
#include "cli/cli_password.h"
#include "cli/cli_paths.h"
#include "cli/cli_patterns.h"
#include "cli/console.h"
#include "cli/console_report.h"
#include "cli/host_path.h"
#include "cli/terminal_text.h"
#include "engine/archive_check.h"
#include "engine/engine_settings.h"
#include "engine/file_system.h"
#include "engine/name_codepage.h"
#include "engine/packer.h"
#include "engine/pak_format.h"
#include "engine/unpacker.h"
#include "report/report.h"

int UsageError(CliCommand command, const char* message)
{
    if (message)
        PrintError("%s", message);
    if (command == kCommandNone)
        fprintf(stderr, "Try 'pak --help' for more information.%s", kConsoleLineEnd);
    else
        fprintf(stderr, "Try 'pak %s --help' for more information.%s", CommandName(command), kConsoleLineEnd);
    return kExitUsage;
}

static int ShowProgress(const CliOptions& options)
{
    if (options.progress == kProgressAlways)
        return 1;
    if (options.progress == kProgressNever || options.quiet)
        return 0;
    return StreamIsTerminal(stderr);
}

int ApplyEngineSettings(const CliOptions& options)
{
    g_engine_settings.threads = options.threads;
    if (!SetNameCodepage(options.name_codepage.c_str())) {
        std::string message = "unsupported name code page '" + options.name_codepage + "'";
        return UsageError(options.command, message.c_str());
    }
    return kExitSuccess;
}

// Makes folder the current directory, keeping the one to return to in *saved.
static int EnterFolder(const std::string& folder, std::string* saved)
{
    if (!GetCurrentFolder(saved)) {
        PrintError("cannot read the current directory: %s", LastHostErrorText().c_str());
        return 0;
    }
    if (!SetCurrentFolder(folder.c_str())) {
        PrintError("cannot switch to folder '%s': %s", folder.c_str(), LastHostErrorText().c_str());
        return 0;
    }
    return 1;
}

static void LeaveFolder(const std::string& saved)
{
    if (!SetCurrentFolder(saved.c_str()))
        PrintError("cannot switch back to folder '%s': %s", saved.c_str(), LastHostErrorText().c_str());
}

// Says why FOLDER cannot be packed: missing, not a folder (often the arguments swapped), or the system's reason.
static int CheckFolderToPack(const std::string& typed, const std::string& folder)
{
    std::string reason;
    switch (HostPathKind(folder, &reason)) {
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
    std::string reason;
    PathKind kind = HostPathKind(archive, &reason);
    if (kind == kPathFolder) {
        PrintError("cannot create archive '%s': it is a folder", typed.c_str());
        return 0;
    }
    std::string parent;
    std::string name;
    if (!SplitLastComponent(archive, &parent, &name))
        return 1;
    PathKind parent_kind = HostPathKind(parent, &reason);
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

// Runs the pack (or its dry run) in the folder's parent, with excludes and the password's hash in force.
static int PackInParent(const CliOptions& options, const std::string& parent, const std::string& name,
                        const std::string& archive, ExcludeSet* excludes, const PasswordChoice& password)
{
    std::string saved;
    if (!EnterFolder(parent, &saved))
        return 0;
    if (!excludes->patterns.empty()) {
        g_engine_settings.exclude_entry = ExcludeByPatterns;
        g_engine_settings.exclude_context = excludes;
    }
    g_engine_settings.password_hash_given = password.given;
    g_engine_settings.password_hash = password.hash;
    int ok;
    if (options.dry_run) {
        ok = PrintPackPlan(name, options.no_compress);
    } else {
        BeginConsoleReport(options.quiet, ShowProgress(options));
        ok = PackFolder(name.c_str(), archive.c_str(), options.no_compress.c_str(), nullptr);
        EndConsoleReport();
    }
    g_engine_settings.exclude_entry = nullptr;
    g_engine_settings.exclude_context = nullptr;
    g_engine_settings.password_hash_given = 0;
    g_engine_settings.password_hash = 0;
    LeaveFolder(saved);
    WarnUnusedExcludes(*excludes);
    return ok;
}

int RunPack(const CliOptions& options)
{
    const std::string& folder_arg = options.operands[0];
    const std::string& archive_arg = options.operands[1];
    int code = ApplyEngineSettings(options);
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
    int ok = PackInParent(options, parent, name, archive, &excludes, password);
    if (!ok && !options.dry_run)
        PrintError("packing folder '%s' into '%s' failed", folder_arg.c_str(), archive_arg.c_str());
    if (!ok && options.dry_run)
        PrintError("no file of folder '%s' would be packed", folder_arg.c_str());
    return ok ? kExitSuccess : kExitFailure;
}

// The name of the archive's top folder ("data" of data\music\a.ogg), or "" when entries disagree.
static std::string TopFolder()
{
    std::string top;
    for (int32_t i = 0; i < g_entry_table.count; i++) {
        const char* name = g_entry_table.entries[i].name;
        const char* slash = strchr(name, '\\');
        std::string first = slash ? std::string(name, (size_t)(slash - name)) : std::string();
        if (first.empty() || (i > 0 && first != top))
            return "";
        top = first;
    }
    return top;
}

static int AnyEntryMatches(const std::string& pattern)
{
    for (int32_t i = 0; i < g_entry_table.count; i++)
        if (MatchEntryPattern(pattern.c_str(), g_entry_table.entries[i].name))
            return 1;
    return 0;
}

// Tells each pattern that matches no entry of the loaded index, with a hint when it misses
// only the archive's top folder. 1 when all match.
static int CheckPatternsMatch(const PatternSet& set, const std::vector<std::string>& typed,
                              const std::string& shown_name)
{
    std::string top = TopFolder();
    int all_match = 1;
    for (size_t p = 0; p < set.patterns.size(); p++) {
        if (AnyEntryMatches(set.patterns[p]))
            continue;
        all_match = 0;
        if (!top.empty() && AnyEntryMatches(top + "\\" + set.patterns[p])) {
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
                                  options.name_codepage + "'";
            return UsageError(options.command, message.c_str());
        }
        set->patterns.push_back(converted);
    }
    return kExitSuccess;
}

// What an unpack extracts: the entries the patterns take, less (with -k) those whose file exists.
struct UnpackSelection {
    const PatternSet* patterns;
    int keep_old_files;
    std::vector<std::string> kept;  // host paths of the files left as they were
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
    if (host.empty() || HostPathKind(host, &reason) == kPathMissing)
        return 1;
    selection->kept.push_back(host);
    return 0;
}

// Loads the index to check it and the patterns before anything is created. 1 when the unpack may go on.
static int PrepareUnpack(const std::string& archive_arg, const std::string& archive, const PatternSet& set,
                         const std::vector<std::string>& typed)
{
    if (!LoadIndexForCommand(archive_arg, archive, nullptr))
        return 0;
    int ok = CheckPatternsMatch(set, typed, archive_arg);
    ReleaseEntryTable();
    return ok;
}

int RunUnpack(const CliOptions& options)
{
    const std::string& archive_arg = options.operands[0];
    const std::string& folder_arg = options.operands[1];
    std::vector<std::string> typed(options.operands.begin() + 2, options.operands.end());
    int code = ApplyEngineSettings(options);
    if (code != kExitSuccess)
        return code;
    // Names in the archive are in its code page; so must the patterns be.
    PatternSet set;
    code = PatternsInArchiveBytes(options, typed, &set);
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
    UnpackSelection selection = {&set, options.keep_old_files, {}};
    if (!set.patterns.empty() || options.keep_old_files) {
        g_engine_settings.select_entry = SelectForUnpack;
        g_engine_settings.select_context = &selection;
    }
    BeginConsoleReport(options.quiet, ShowProgress(options));
    int ok = UnpackArchive(archive.c_str());
    EndConsoleReport();
    g_engine_settings.select_entry = nullptr;
    g_engine_settings.select_context = nullptr;
    LeaveFolder(saved);
    for (const std::string& kept : selection.kept)
        PrintError("not replacing existing file '%s' (--keep-old-files)", kept.c_str());
    if (!ok || !selection.kept.empty()) {
        PrintError("unpacking archive '%s' into '%s' failed", archive_arg.c_str(), folder_arg.c_str());
        return kExitFailure;
    }
    return kExitSuccess;
}

// Verifies one archive; says on standard error when its password was not checked.
static int VerifyOne(const CliOptions& options, const std::string& archive_arg, const PasswordChoice& password)
{
    std::string archive = ResolvePath(archive_arg);
    // A header or index that cannot be read is told in the user's words first.
    if (!LoadIndexForCommand(archive_arg, archive, nullptr))
        return kExitFailure;
    ReleaseEntryTable();
    BeginConsoleReport(options.quiet, ShowProgress(options));
    int ok = VerifyArchiveWithHash(archive.c_str(), password.given ? &password.hash : nullptr);
    EndConsoleReport();
    if (!ok) {
        PrintError("archive '%s' did not pass verification", archive_arg.c_str());
        return kExitFailure;
    }
    if (!password.given && ArchiveIsProtected())
        PrintError("the password of archive '%s' was not checked (no password option given)", archive_arg.c_str());
    return kExitSuccess;
}

int RunVerify(const CliOptions& options)
{
    int code = ApplyEngineSettings(options);
    if (code != kExitSuccess)
        return code;
    PasswordChoice password;
    if (!ObtainPasswordHash(options, 0, &password))
        return kExitFailure;
    int worst = kExitSuccess;
    for (const std::string& archive_arg : options.operands) {
        int result = VerifyOne(options, archive_arg, password);
        worst = result > worst ? result : worst;
    }
    return worst;
}

int RunHelp(const CliOptions& options)
{
    if (options.operands.empty()) {
        PrintHelp(kCommandNone);
        return kExitSuccess;
    }
    CliCommand command = FindCommandByName(options.operands[0]);
    if (command == kCommandNone) {
        std::string message = "help: unknown command '" + options.operands[0] + "'";
        return UsageError(kCommandNone, message.c_str());
    }
    PrintHelp(command);
    return kExitSuccess;
}

// Standard output may have failed unseen (a full disk, a closed pipe): the exit code says so.
static int FinishOutput(int code)
{
    if (fflush(stdout) != 0 || ferror(stdout)) {
        PrintError("cannot write to standard output: %s", strerror(errno));
        return code == kExitSuccess ? kExitFailure : code;
    }
    return code;
}

int PakMain(int argc, char** argv, const char* version)
{
    PrepareConsole();
    CliOptions options;
    std::string error;
    if (!ParseCommandLine(argc, argv, &options, &error))
        return UsageError(options.command, error.c_str());
    if (options.show_version) {
        printf("pak %s%s", version, kConsoleLineEnd);
        return FinishOutput(kExitSuccess);
    }
    if (options.show_help) {
        PrintHelp(options.command);
        return FinishOutput(kExitSuccess);
    }
    int code = kExitUsage;
    switch (options.command) {
    case kCommandPack:
        code = RunPack(options);
        break;
    case kCommandUnpack:
        code = RunUnpack(options);
        break;
    case kCommandList:
        code = RunList(options);
        break;
    case kCommandVerify:
        code = RunVerify(options);
        break;
    case kCommandCat:
        code = RunCat(options);
        break;
    case kCommandDiff:
        code = RunDiff(options);
        break;
    case kCommandHelp:
        code = RunHelp(options);
        break;
    case kCommandNone:
        break;
    }
    if (SawNamesOutsideLocale())
        PrintError("hint: some names are not valid text in this system's encoding; names made on a Windows "
                   "system usually need --name-codepage cp1251 (or the code page they were made in)");
    return FinishOutput(code);
}
