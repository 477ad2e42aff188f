// The pak tool's commands and the whole program behind main().
#pragma once
#include <string>

#include "cli/cli_options.h"

const int kExitSuccess = 0;
const int kExitFailure = 1;  // the operation failed
const int kExitUsage = 2;    // the command line is wrong

// Each runs one parsed command line and returns the exit code.
int RunPack(const CliOptions& options);
int RunUnpack(const CliOptions& options);
int RunList(const CliOptions& options);
int RunVerify(const CliOptions& options);

// Prints the header summary and one line per entry of the archive (archive_path is
// absolute; shown_name is the path as the user typed it). 1 on success; 0 when the
// archive's index cannot be read (the engine's error lines went to standard error).
int PrintArchiveListing(const std::string& shown_name, const std::string& archive_path);

// The program: parses the arguments, runs the command and returns the exit code.
int PakMain(int argc, char** argv, const char* version);
