// The pak tool's commands and the whole program behind main().
#pragma once
#include <string>
#include <vector>

#include "cli/cli_options.h"

const int kExitSuccess = 0;
const int kExitFailure = 1;  // the operation failed
const int kExitUsage = 2;    // the command line is wrong

#include "engine/engine.h"

const int kExitTrouble = 2;  // diff: the archives could not be compared

// Each runs one parsed command line and returns the exit code.
int RunPack(const CliOptions& options);
int RunUnpack(const CliOptions& options);
int RunList(const CliOptions& options);
int RunVerify(const CliOptions& options);
int RunCat(const CliOptions& options);
int RunDiff(const CliOptions& options);
int RunHelp(const CliOptions& options);
int RunAdd(const CliOptions& options);
int RunDelete(const CliOptions& options);

// Prints "pak: message" (when not null) and the hint to the command's help on standard
// error; returns kExitUsage.
int UsageError(CliCommand command, const char* message);

// 1 when the progress bar is to be drawn for this command line.
int ShowProgress(const CliOptions& options);

// Makes folder the current directory, keeping the one to return to in *saved; prints why
// not on failure.
int EnterFolder(const std::string& folder, std::string* saved);
// Returns to the saved directory (a failure is printed).
void LeaveFolder(const std::string& saved);

// Sets the name code page the command line asks for (--name-codepage, else the host's
// default; "raw" keeps the bytes); kExitSuccess or the usage error's code.
int ApplyNameCodepage(const CliOptions& options);
// The engine request of the command line: its thread count and pak's advice for a name
// the code page cannot hold (a pack adds its excludes and password hash).
EngineRequest RequestFor(const CliOptions& options);

// Converts the typed patterns to the archive's code page into set; kExitSuccess or the
// usage error's code.
int PatternsInArchiveBytes(const CliOptions& options, const std::vector<std::string>& typed, PatternSet* set);
// For a command whose operands from `first` on are patterns (unpack, cat, delete): sets the
// name code page, then takes those operands into typed and, converted, into set.
// kExitSuccess or the usage error's code.
int PatternOperands(const CliOptions& options, size_t first, std::vector<std::string>* typed, PatternSet* set);

// Tells on standard error each pattern (typed: as the user gave them) that matches no entry
// of the table, with a hint when it misses only the archive's top folder. 1 when all match.
int CheckPatternsMatch(const EntryTable& table, const PatternSet& set, const std::vector<std::string>& typed,
                       const std::string& shown_name);

// While it lives, a signal that ends pak (Ctrl-C, a closed log pipe) says on standard error
// that the work on archive (as the user typed it; resolved: its path) was interrupted
// (what: "packing folder 'data' into 'game.pak'") and that the archive is as it was, or
// that none was written when there was none.
struct InterruptNote {
    InterruptNote(const std::string& what, const std::string& archive_typed, const std::string& archive_resolved);
    ~InterruptNote();
    InterruptNote(const InterruptNote&) = delete;
    InterruptNote& operator=(const InterruptNote&) = delete;
};

// The program: parses the arguments, runs the command and returns the exit code.
int PakMain(int argc, char** argv, const char* version);
