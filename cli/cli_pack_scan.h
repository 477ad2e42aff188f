// What a pack takes: exclude patterns for the folder scan, and the dry run that shows the plan.
#pragma once
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "engine/engine.h"

// The exclude patterns of a pack, in archive bytes (for its request), and as the user
// gave them (for messages).
struct ExcludeSet {
    std::vector<std::string> typed;
    std::vector<std::string> patterns;
};

// Gathers --exclude patterns and the lines of --exclude-from files (empty lines and lines
// starting with '#' are skipped). 1 on success; otherwise prints why and sets *code to
// the exit code (2 for a pattern the name code page cannot hold, 1 for an unreadable file).
int GatherExcludes(const CliOptions& options, ExcludeSet* set, int* code);

// Warns on standard error about each pattern that left out no file: hits holds how many
// files and folders each pattern left out, as the engine's scan counted them (a pattern
// past its end left out none). names, the archive names the scan took, give the hint of a
// pattern that would have left some out with the top folder in front or the letters of
// the code page in either case.
void WarnUnusedExcludes(const ExcludeSet& set, const std::vector<int>& hits, const std::vector<std::string>& names);
// 1 when some pattern of the set left out no file.
int SomeExcludeUnused(const ExcludeSet& set, const std::vector<int>& hits);

// Prints what a pack of the folder (a name in the current folder) into archive with the
// request would do with each file, without writing anything: how each is stored, and which
// would fail and why (on standard error); the archive being replaced is left out, as the
// pack leaves it. *exclude_hits receives how many files and folders each of the request's
// exclude patterns left out (shorter when the scan could not start). With update, the
// entries pack --update would copy from the archive show as reused (each such file is read
// to check it, unless its stat record vouches for it; always with check_content). *names
// receives the archive names of the files the scan took. Returns kPlanPacks, kPlanEmpty (no
// file found) or kPlanFails (some file would fail).
enum PackPlanResult { kPlanEmpty = 0, kPlanPacks = 1, kPlanFails = 2 };
int PrintPackPlan(const EngineRequest* request, const std::string& folder_name, const std::string& no_compress,
                  const std::string& archive, std::vector<int>* exclude_hits, int update,
                  std::vector<std::string>* names, int check_content = 0);
