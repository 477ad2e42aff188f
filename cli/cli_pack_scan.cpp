// The pack's exclude patterns (options and files) and its dry run.
#include "cli/cli_pack_scan.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/console.h"
#include "cli/console_report.h"
#include "cli/pattern_hints.h"
#include "cli/terminal_text.h"
#include "engine/engine.h"

// Collects the exclude patterns of a pack, reports those that matched nothing, and prints the plan
// of a dry run. GatherExcludes feeds option patterns and then the lines of exclude files through
// AddExclude, which keeps each pattern as typed and in archive form at the same index. The
// engine's hit counts use that index too, so the two lists must grow together. PrintPackPlan runs
// the engine's listing scan and sorts its entries into failing, reused, compressed and stored
// without writing an archive.
static int AddExclude(const std::string& typed, ExcludeSet* set, int* code)
{
    std::string pattern;
    if (!HostToArchiveName(typed, &pattern)) {
        PrintError("the exclude pattern '%s' cannot be written in code page '%s'", typed.c_str(), NameCodepage());
        *code = 2;
        return 0;
    }
    // Archive names are lower-cased and use backslashes; patterns fold case and slashes.
    set->typed.push_back(typed);
    set->patterns.push_back(pattern);
    return 1;
}

// Takes one pattern per line and stops at the first that cannot be converted; patterns added
// before a failure stay in the set.
static int ReadExcludeFile(const std::string& path, ExcludeSet* set, int* code)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        PrintError("cannot read exclude file '%s': %s", path.c_str(), strerror(errno));
        *code = 1;
        return 0;
    }
    std::string text;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    int ok = 1;
    if (ferror(file)) {
        PrintError("cannot read exclude file '%s': %s", path.c_str(), strerror(errno));
        *code = 1;
        ok = 0;
    }
    for (size_t start = 0; ok && start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // Binary mode keeps a CRLF file's '\r', so it is cut here: "*.tmp\r\n" gives "*.tmp".
        // Spaces are kept as part of the pattern.
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Blank lines and lines whose first character is '#' add no pattern.
        if (!line.empty() && line[0] != '#')
            ok = AddExclude(line, set, code);
        // Steps past the newline; after a last line without one, start becomes size + 1 and the
        // loop ends.
        start = end + 1;
    }
    fclose(file);
    return ok;
}

// On 0 the message is already printed and *code tells the caller whether it was a bad pattern (2)
// or an unreadable file (1).
int GatherExcludes(const CliOptions& options, ExcludeSet* set, int* code)
{
    for (const std::string& typed : options.excludes)
        if (!AddExclude(typed, set, code))
            return 0;
    for (const std::string& path : options.exclude_files)
        if (!ReadExcludeFile(path, set, code))
            return 0;
    return 1;
}

// A pattern without an entry in hits counts as unused, so a short or empty list is fine.
// PackInParent asks this first, to read the new archive's names only when a hint needs them.
int SomeExcludeUnused(const ExcludeSet& set, const std::vector<int>& hits)
{
    for (size_t i = 0; i < set.patterns.size(); i++)
        if (i >= hits.size() || hits[i] == 0)
            return 1;
    return 0;
}

void WarnUnusedExcludes(const ExcludeSet& set, const std::vector<int>& hits, const std::vector<std::string>& names)
{
    for (size_t i = 0; i < set.patterns.size(); i++)
        if (i >= hits.size() || hits[i] == 0)
            PrintError("warning: the exclude pattern '%s' matches no file%s", set.typed[i].c_str(),
                       MissedExcludeHint(names, set.patterns[i], set.typed[i]).c_str());
}

static void PrintPlanLine(const char* method, const char* name)
{
    // A name the host's code page cannot show is printed in its archive form rather than dropped.
    std::string shown;
    if (!ArchiveToHostName(name, &shown))
        shown = name;
    std::string line = std::string(method) + "  " + shown;
    WriteShown(stdout, line.data(), line.size());
    fputs(kConsoleLineEnd, stdout);
}

int PrintPackPlan(const EngineRequest* request, const std::string& folder_name, const std::string& no_compress,
                  const std::string& archive, std::vector<int>* exclude_hits, int update,
                  std::vector<std::string>* names, int check_content)
{
    // The plan is the scan a pack would make; the archive the pack would replace is left
    // out as the pack leaves it out.
    FolderListing listing;
    BeginConsoleReport(0, 0);
    std::string root = folder_name + "\\";
    int scanned = ListFolderForPack(request, root.c_str(), archive.c_str(), no_compress.c_str(), update, &listing,
                                    check_content);
    exclude_hits->swap(listing.exclude_hits);
    EndConsoleReport();
    const EntryTable& table = listing.table;
    // Names are handed over before the scan's result is checked, so the caller's exclude hints can
    // use whatever was listed.
    for (int32_t i = 0; i < table.count; i++)
        names->push_back(table.entries[i].name);
    if (!scanned) {
        PrintError("cannot scan folder '%s': %s", folder_name.c_str(),
                   listing.stopped.empty() ? "out of memory" : listing.stopped.c_str());
        return 0;
    }
    const std::vector<int>& reusable = listing.reusable;
    const std::map<int32_t, ScanProblem>& problems = listing.problems;
    // What the scan already knows will fail fails the pack: the plan says so, as the pack would.
    int compressed = 0, failing = 0, reused = 0;
    for (int32_t i = 0; i < table.count; i++) {
        const Entry& entry = table.entries[i];
        const char* path = entry.path ? entry.path : entry.name;
        // The order of these tests puts each entry in exactly one group: a known problem wins over
        // size, and both win over reuse.
        auto problem = problems.find(i);
        if (problem != problems.end()) {
            failing++;
            PrintPlanLine("fails     ", entry.name);
            PrintError("%s '%s': %s", problem->second.what.c_str(), path, problem->second.reason.c_str());
            continue;
        }
        if (ListedFileTooLarge(&entry)) {
            failing++;
            PrintPlanLine("fails     ", entry.name);
            PrintError("cannot pack '%s': %s", path, kTooLargeForArchive);
            continue;
        }
        // reusable is read only for an update, as the test of update comes first.
        if (update && reusable[(size_t)i]) {
            reused++;
            PrintPlanLine("reused    ", entry.name);
            continue;
        }
        compressed += (entry.flags & 1) ? 1 : 0;
        PrintPlanLine((entry.flags & 1) ? "compressed" : "stored    ", entry.name);
    }
    // Stored files are what remains: 10 files with 3 reused, 4 compressed and 1 failing leave 2
    // stored.
    int count = table.count;
    if (update)
        fprintf(stdout, "%s%d files: %d reused, %d compressed, %d stored, %d failing (dry run: nothing written)%s",
                kConsoleLineEnd, count, reused, compressed, count - reused - compressed - failing, failing,
                kConsoleLineEnd);
    else if (failing)
        fprintf(stdout, "%s%d files: %d compressed, %d stored, %d failing (dry run: nothing written)%s",
                kConsoleLineEnd, count, compressed, count - compressed - failing, failing, kConsoleLineEnd);
    else
        fprintf(stdout, "%s%d files: %d compressed, %d stored (dry run: nothing written)%s", kConsoleLineEnd, count,
                compressed, count - compressed, kConsoleLineEnd);
    if (count == 0)
        return kPlanEmpty;
    return failing ? kPlanFails : kPlanPacks;
}
