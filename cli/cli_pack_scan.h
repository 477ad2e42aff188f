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

// Prints what a pack of the folder (a name in the current folder) into archive would do
// with each file, without writing anything: how each is stored, and which would fail and
// why (on standard error); the archive being replaced is left out, as the pack leaves it.
// With update, the entries pack --update would copy from the archive show as reused (each
// such file is read to check it).
// Returns kPlanPacks, kPlanEmpty (no file found) or kPlanFails (some file would fail).
enum PackPlanResult { kPlanEmpty = 0, kPlanPacks = 1, kPlanFails = 2 };
int PrintPackPlan(const std::string& folder_name, const std::string& no_compress, const std::string& archive,
                  int update);
