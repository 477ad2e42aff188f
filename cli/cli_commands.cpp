// The pack, unpack, list and verify commands: from a parsed command line to engine calls.
#include "cli/cli_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/cli_help.h"
#include "cli/cli_password.h"
#include "cli/cli_paths.h"
#include "cli/cli_patterns.h"
#include "cli/console.h"
#include "cli/console_report.h"
#include "cli/host_path.h"
#include "engine/archive_check.h"
#include "engine/engine_settings.h"
#include "engine/file_system.h"
#include "engine/name_codepage.h"
#include "engine/packer.h"
#include "engine/pak_format.h"
#include "engine/unpacker.h"

static int UsageError(CliCommand command, const char* message)
{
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

// The name code page and the thread count; kExitSuccess or the usage error's code.
static int ApplyEngineSettings(const CliOptions& options)
{
    g_engine_settings.threads = options.threads;
    if (!SetNameCodepage(options.name_codepage.c_str())) {
        std::string message = "unsupported name code page '" + options.name_codepage + "'";
        return UsageError(options.command, message.c_str());
    }
    return kExitSuccess;
}

// Says why the archive cannot be read before the engine would say it without the name.
static int CheckArchiveReadable(const std::string& shown_name, const std::string& archive)
{
    if (IsFolder(archive.c_str())) {
        PrintError("cannot open archive '%s': it is a folder", shown_name.c_str());
        return 0;
    }
    FILE* file = fopen(archive.c_str(), "rb");
    if (!file) {
        PrintError("cannot open archive '%s': %s", shown_name.c_str(), strerror(errno));
        return 0;
    }
    fclose(file);
    return 1;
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

int RunPack(const CliOptions& options)
{
    const std::string& folder_arg = options.operands[0];
    const std::string& archive_arg = options.operands[1];
    int code = ApplyEngineSettings(options);
    if (code != kExitSuccess)
        return code;
    std::string folder = ResolvePath(folder_arg);
    std::string parent;
    std::string name;
    if (!IsFolder(folder.c_str())) {
        PrintError("cannot pack '%s': no such folder", folder_arg.c_str());
        return kExitFailure;
    }
    if (!SplitLastComponent(folder, &parent, &name)) {
        PrintError("cannot pack '%s': a root folder has no name to start the entry names with", folder_arg.c_str());
        return kExitFailure;
    }
    std::string archive = ResolvePath(archive_arg);
    char password[kPasswordCapacity];
    if (!ObtainPassword(options, 1, password))
        return kExitFailure;
    std::string saved;
    int ok = 0;
    if (EnterFolder(parent, &saved)) {
        BeginConsoleReport(options.quiet, ShowProgress(options));
        ok = PackFolder(name.c_str(), archive.c_str(), options.no_compress.c_str(), password);
        EndConsoleReport();
        LeaveFolder(saved);
        if (!ok)
            PrintError("packing folder '%s' into '%s' failed", folder_arg.c_str(), archive_arg.c_str());
    }
    WipeBytes(password, sizeof password);
    return ok ? kExitSuccess : kExitFailure;
}

// Loads the archive's index and tells each pattern that matches no entry. 1 when all match.
static int CheckPatternsMatch(const PatternSet& set, const std::vector<std::string>& typed,
                              const std::string& shown_name, const std::string& archive)
{
    BeginConsoleReport(1, 0);
    int loaded = LoadArchiveIndex(archive.c_str(), nullptr);
    EndConsoleReport();
    if (!loaded) {
        PrintError("cannot read the index of archive '%s'", shown_name.c_str());
        return 0;
    }
    int all_match = 1;
    for (size_t p = 0; p < set.patterns.size(); p++) {
        int matched = 0;
        for (int32_t i = 0; i < g_entry_table.count && !matched; i++)
            matched = MatchNamePattern(set.patterns[p].c_str(), g_entry_table.entries[i].name);
        if (!matched) {
            PrintError("no entry of archive '%s' matches the pattern '%s'", shown_name.c_str(), typed[p].c_str());
            all_match = 0;
        }
    }
    ReleaseEntryTable();
    return all_match;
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
    for (const std::string& pattern : typed) {
        std::string converted;
        if (!HostToArchiveName(pattern, &converted)) {
            std::string message = "the pattern '" + pattern + "' cannot be written in code page '" +
                                  options.name_codepage + "'";
            return UsageError(options.command, message.c_str());
        }
        set.patterns.push_back(converted);
    }
    std::string archive = ResolvePath(archive_arg);
    if (!CheckArchiveReadable(archive_arg, archive))
        return kExitFailure;
    if (!set.patterns.empty() && !CheckPatternsMatch(set, typed, archive_arg, archive))
        return kExitFailure;
    std::string folder = ResolvePath(folder_arg);
    if (!MakeFolderTree(folder)) {
        PrintError("cannot create folder '%s'", folder_arg.c_str());
        return kExitFailure;
    }
    std::string saved;
    if (!EnterFolder(folder, &saved))
        return kExitFailure;
    if (!set.patterns.empty()) {
        g_engine_settings.select_entry = SelectByPatterns;
        g_engine_settings.select_context = &set;
    }
    BeginConsoleReport(options.quiet, ShowProgress(options));
    int ok = UnpackArchive(archive.c_str());
    EndConsoleReport();
    g_engine_settings.select_entry = nullptr;
    g_engine_settings.select_context = nullptr;
    LeaveFolder(saved);
    if (!ok) {
        PrintError("unpacking archive '%s' into '%s' failed", archive_arg.c_str(), folder_arg.c_str());
        return kExitFailure;
    }
    return kExitSuccess;
}

int RunList(const CliOptions& options)
{
    const std::string& archive_arg = options.operands[0];
    int code = ApplyEngineSettings(options);
    if (code != kExitSuccess)
        return code;
    std::string archive = ResolvePath(archive_arg);
    if (!CheckArchiveReadable(archive_arg, archive))
        return kExitFailure;
    if (!PrintArchiveListing(archive_arg, archive)) {
        PrintError("cannot read the index of archive '%s'", archive_arg.c_str());
        return kExitFailure;
    }
    return kExitSuccess;
}

int RunVerify(const CliOptions& options)
{
    const std::string& archive_arg = options.operands[0];
    std::string archive = ResolvePath(archive_arg);
    if (!CheckArchiveReadable(archive_arg, archive))
        return kExitFailure;
    char password[kPasswordCapacity];
    if (!ObtainPassword(options, 0, password))
        return kExitFailure;
    BeginConsoleReport(options.quiet, ShowProgress(options));
    int ok = VerifyArchive(archive.c_str(), password[0] ? password : nullptr);
    EndConsoleReport();
    WipeBytes(password, sizeof password);
    if (!ok) {
        PrintError("archive '%s' did not pass verification", archive_arg.c_str());
        return kExitFailure;
    }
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
    case kCommandNone:
        break;
    }
    return FinishOutput(code);
}
