// The verify and help commands and the program itself: from a parsed command line to engine calls.
#include "cli/cli_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/cli_archive.h"
#include "cli/cli_help.h"
#include "cli/cli_pack_scan.h"
#include "cli/cli_password.h"
#include "cli/cli_paths.h"
#include "engine/engine.h"
#include "engine/engine_host.h"
#include "cli/console.h"
#include "cli/console_report.h"
#include "cli/terminal_text.h"
#include "engine/engine.h"
#include "engine/engine_host.h"
#include "report/report.h"

// Returns kExitUsage in every case, so a caller can report a mistake and leave with one return
// statement. A null message prints only the hint line. With kCommandNone the hint points to the
// general help, because there is no command whose own help could be named.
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

// Whether the archive exists is looked up once, here, so the object has to be built before the
// command starts to write its output; built later, it would take a fresh result for an older
// archive. Whatever KindOfPath doesn't report as missing counts as existing.
InterruptNote::InterruptNote(const std::string& what, const std::string& archive_typed,
                             const std::string& archive_resolved)
{
    std::string reason;
    int existed = KindOfPath(archive_resolved.c_str(), &reason) != kPathMissing;
    std::string note = "pak: " + what + " was interrupted; " +
                       (existed ? "archive '" + archive_typed + "' is kept as it was" : std::string("no archive was written")) +
                       kConsoleLineEnd;
    SetInterruptNote(note.c_str());
}

// Withdraws the note at the end of the scope, so that a later interruption doesn't make a
// statement about an archive whose work is already over.
InterruptNote::~InterruptNote()
{
    SetInterruptNote(nullptr);
}

// The order of the tests decides conflicts: kProgressAlways wins even over quiet, while quiet wins
// over the terminal test. Only when neither option settles it does a terminal on standard error
// turn progress on.
int ShowProgress(const CliOptions& options)
{
    if (options.progress == kProgressAlways)
        return 1;
    if (options.progress == kProgressNever || options.quiet)
        return 0;
    return StreamIsTerminal(stderr);
}

// Has to run before a command loads an index or matches names, since LoadIndexForCommand consults
// the chosen code page. Returns kExitSuccess or the usage code, which callers pass on unchanged.
int ApplyNameCodepage(const CliOptions& options)
{
    std::string chosen = options.name_codepage.empty() ? DefaultNameCodepage() : options.name_codepage;
    // The raw choice becomes an empty code page name, the same state that makes
    // LoadIndexForCommand skip its UTF-8 warning. Case doesn't matter, so "RAW" works as well.
    if (EqualsIgnoreAsciiCase(chosen.c_str(), kRawNameCodepage))
        chosen.clear();
    std::string reason;
    if (!SetNameCodepage(chosen.c_str(), &reason)) {
        std::string message = "unsupported name code page '" + chosen + "': " + reason +
                              " (names need a single-byte code page whose first 128 characters are ASCII, "
                              "such as cp1251, or raw)";
        return UsageError(options.command, message.c_str());
    }
    return kExitSuccess;
}

// Fills only the settings taken from the command line plus the sink; the other fields of the
// request keep their initial values for the caller to set.
EngineRequest RequestFor(const CliOptions& options)
{
    EngineRequest request;
    request.threads = options.threads;
    request.level = options.level;
    request.codepage_advice = kCodepageAdvice;
    request.sink = ProcessSink();
    return request;
}

// The old folder is saved before the switch, so LeaveFolder can return to it. On 0 the switch did
// not take place and there is nothing to undo. The current folder belongs to the whole process, so
// relative paths change meaning between the two calls.
int EnterFolder(const std::string& folder, std::string* saved)
{
    if (!GetCurrentFolder(saved)) {
        PrintError("cannot read the current directory: %s", LastHostError().c_str());
        return 0;
    }
    if (!SetCurrentFolder(folder.c_str())) {
        PrintError("cannot switch to folder '%s': %s", folder.c_str(), LastHostError().c_str());
        return 0;
    }
    return 1;
}

// A failure here is only printed: the caller gets no result, and the process stays in the other
// folder.
void LeaveFolder(const std::string& saved)
{
    if (!SetCurrentFolder(saved.c_str()))
        PrintError("cannot switch back to folder '%s': %s", saved.c_str(), LastHostError().c_str());
}

// Verifies one archive; says on standard error when its password was not checked. When
// several are checked (name_each), a line after the archive's log names it.
static int VerifyOne(const CliOptions& options, const std::string& archive_arg, const PasswordChoice& password,
                     int name_each)
{
    std::string archive = ResolvePath(archive_arg);
    // A header or index that cannot be read is told in the user's words first.
    int is_protected = 0;
    {
        // The inner scope releases this index before the verification below opens the archive by
        // its path; only the protection flag is carried out of it.
        OwnArchiveIndex own;
        if (!LoadIndexForCommand(archive_arg, archive, &own))
            return kExitFailure;
        is_protected = ArchiveIsProtected(own.header);
    }
    BeginConsoleReport(options.quiet, ShowProgress(options));
    // A null hash stands for "no password given".
    int ok = VerifyArchiveWithHash(archive.c_str(), password.given ? &password.hash : nullptr, ProcessSink());
    EndConsoleReport();
    if (!ok) {
        PrintError("archive '%s' did not pass verification", archive_arg.c_str());
        return kExitFailure;
    }
    if (name_each && !options.quiet) {
        std::string line = "archive '" + archive_arg + "' passed verification";
        WriteShown(stdout, line.data(), line.size());
        fputs(kConsoleLineEnd, stdout);
    }
    // This is a notice, not a failure: the result is still kExitSuccess, and quiet does not
    // suppress it.
    if (!password.given && is_protected)
        PrintError("the password of archive '%s' was not checked (no password option given)", archive_arg.c_str());
    return kExitSuccess;
}

int RunVerify(const CliOptions& options)
{
    int code = ApplyNameCodepage(options);
    if (code != kExitSuccess)
        return code;
    PasswordChoice password;
    // Obtained once, before the loop, so all the archives are checked against the same password.
    if (!ObtainPasswordHash(options, 0, &password))
        return kExitFailure;
    int worst = kExitSuccess;
    for (const std::string& archive_arg : options.operands) {
        int result = VerifyOne(options, archive_arg, password, options.operands.size() > 1);
        // A failed archive does not stop the loop. The highest code is kept, so a failure followed
        // by a success still ends as kExitFailure; this relies on worse results having larger
        // values.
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
        std::string message =
            "help: unknown command '" + options.operands[0] + "'" + CommandSuggestion(options.operands[0]);
        // The mistyped word has no help of its own, so the hint leads to the general help.
        return UsageError(kCommandNone, message.c_str());
    }
    PrintHelp(command);
    return kExitSuccess;
}

// Standard output may have failed unseen (a full disk, a closed pipe): the exit code says so.
// A reader that closed the pipe (`| head -1`) has what it wanted: that ends quietly.
static int FinishOutput(int code)
{
    // The flush brings out errors of bytes still buffered; ferror also catches an earlier write
    // that failed although this flush succeeds.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        if (!StdoutPipeClosed())
            PrintError("cannot write to standard output: %s", strerror(errno));
        // Only a success is turned into a failure. A code that already tells of trouble, such as
        // kExitTrouble from a diff, is kept.
        return code == kExitSuccess ? kExitFailure : code;
    }
    return code;
}

int PakMain(int argc, char** argv, const char* version)
{
    PrepareConsole();
    CliOptions options;
    std::string error;
    // The command goes along because the parser may have recognised it before it met the error;
    // the hint then names that command's help.
    if (!ParseCommandLine(argc, argv, &options, &error))
        return UsageError(options.command, error.c_str());
    // Version is tested before help, so it wins when both are set, and neither goes on to run a
    // command.
    if (options.show_version) {
        printf("pak %s%s", version, kConsoleLineEnd);
        return FinishOutput(kExitSuccess);
    }
    if (options.show_help) {
        PrintHelp(options.command);
        return FinishOutput(kExitSuccess);
    }
    // For scratch archives only: nothing is flushed before the archive replaces the old one.
    if (options.no_sync)
        SetFileSyncSkipped(1);
    // Stays in force for kCommandNone, which runs nothing and so ends with the usage code.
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
    case kCommandAdd:
        code = RunAdd(options);
        break;
    case kCommandDelete:
        code = RunDelete(options);
        break;
    case kCommandNone:
        break;
    }
    // Reached after failed commands too, and ahead of the final output check, which must come last
    // to cover everything printed.
    PrintNameHints();
    return FinishOutput(code);
}
