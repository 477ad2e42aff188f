// What a pack takes: exclude patterns for the folder scan, and the dry run that shows the plan.
#pragma once
#include <string>
#include <vector>

#include "cli/cli_options.h"

// The exclude patterns of a pack, in archive bytes, with how many files each left out.
struct ExcludeSet {
    std::vector<std::string> typed;  // as the user gave them, for messages
    std::vector<std::string> patterns;
    std::vector<int> hits;
};

// Gathers --exclude patterns and the lines of --exclude-from files (empty lines and lines
// starting with '#' are skipped). 1 on success; otherwise prints why and sets *code to
// the exit code (2 for a pattern the name code page cannot hold, 1 for an unreadable file).
int GatherExcludes(const CliOptions& options, ExcludeSet* set, int* code);

// The engine's exclude hook for an ExcludeSet (context): 1 when a pattern matches the name.
int ExcludeByPatterns(const char* name, void* context);

// Warns on standard error about each pattern that left out no file.
void WarnUnusedExcludes(const ExcludeSet& set);

// Scans folder_name (relative to the current directory) as a pack would, with the
// engine's settings in force, and prints the extension line, then one line per file:
// "compressed" or "stored" and its archive name, then a count. Writes nothing to disk.
// 1 when at least one file would be packed.
int PrintPackPlan(const std::string& folder_name, const std::string& no_compress);
