// The cat command (entries' bytes to standard output) and the diff command (two archives compared entry by entry).
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_archive.h"
#include "cli/cli_commands.h"
#include "cli/cli_paths.h"
#include "cli/console.h"
#include "cli/console_report.h"
#include "cli/host_path.h"
#include "cli/terminal_text.h"
#include "engine/entry_reader.h"
#include "engine/name_codepage.h"
#include "engine/pak_format.h"

// Closes a FILE* on every path.
struct FileHolder {
    FILE* file = nullptr;
    ~FileHolder()
    {
        if (file)
            fclose(file);
    }
};

static std::string ShownName(const std::string& name)
{
    std::string shown;
    if (!ArchiveToHostName(name, &shown))
        shown = name;
    return shown;
}

// The indexes of the loaded entries that the patterns take, in the patterns' order; each
// pattern that takes none is reported. 1 when every pattern took an entry.
static int ChooseEntries(const EntryTable& table, const PatternSet& set, const std::vector<std::string>& typed,
                         const std::string& shown, std::vector<int32_t>* chosen)
{
    int all = 1;
    for (size_t p = 0; p < set.patterns.size(); p++) {
        size_t before = chosen->size();
        for (int32_t i = 0; i < table.count; i++)
            if (MatchEntryPattern(set.patterns[p].c_str(), table.entries[i].name))
                chosen->push_back(i);
        if (chosen->size() == before) {
            PrintError("no entry of archive '%s' matches '%s'", shown.c_str(), typed[p].c_str());
            all = 0;
        }
    }
    return all;
}

// Writes the chosen entries, each read and inflated whole before any of its bytes goes out.
static int WriteEntries(const EntryTable& table, const std::string& shown, const std::string& archive,
                        long long length, const std::vector<int32_t>& chosen)
{
    FileHolder file;
    file.file = fopen(archive.c_str(), "rb");
    if (!file.file) {
        PrintError("cannot open archive '%s': %s", shown.c_str(), LastHostErrorText().c_str());
        return 0;
    }
    std::vector<uint8_t> data;
    for (int32_t index : chosen) {
        const Entry& entry = table.entries[index];
        const char* reason = "";
        if (!ReadEntryBytes(file.file, length, &entry, &data, &reason)) {
            PrintError("cannot read entry '%s' of archive '%s': %s", ShownName(entry.name).c_str(), shown.c_str(),
                       reason);
            return 0;
        }
        if (!data.empty())
            fwrite(data.data(), 1, data.size(), stdout);
    }
    return 1;
}

int RunCat(const CliOptions& options)
{
    int code = ApplyEngineSettings(options);
    if (code != kExitSuccess)
        return code;
    const std::string& archive_arg = options.operands[0];
    std::vector<std::string> typed(options.operands.begin() + 1, options.operands.end());
    PatternSet set;
    code = PatternsInArchiveBytes(options, typed, &set);
    if (code != kExitSuccess)
        return code;
    std::string archive = ResolvePath(archive_arg);
    OwnArchiveIndex own;
    if (!LoadIndexForCommand(archive_arg, archive, &own))
        return kExitFailure;
    std::vector<int32_t> chosen;
    int ok = ChooseEntries(own.table, set, typed, archive_arg, &chosen) &&
             WriteEntries(own.table, archive_arg, archive, own.index.length, chosen);
    return ok ? kExitSuccess : kExitFailure;
}

// One archive held for comparison: its open file, length and index records.
struct DiffSide {
    std::string shown;
    FileHolder file;
    long long length = 0;
    std::vector<Entry> entries;  // names point into names
    std::vector<std::string> names;
};

static int LoadSide(const std::string& typed, DiffSide* side)
{
    side->shown = typed;
    std::string archive = ResolvePath(typed);
    {
        OwnArchiveIndex own;
        if (!LoadIndexForCommand(typed, archive, &own))
            return 0;
        side->length = own.index.length;
        for (int32_t i = 0; i < own.table.count; i++) {
            side->entries.push_back(own.table.entries[i]);
            side->names.push_back(own.table.entries[i].name);
        }
    }
    for (size_t i = 0; i < side->entries.size(); i++) {
        side->entries[i].name = &side->names[i][0];
        side->entries[i].path = nullptr;
    }
    side->file.file = fopen(archive.c_str(), "rb");
    if (!side->file.file) {
        PrintError("cannot open archive '%s': %s", typed.c_str(), LastHostErrorText().c_str());
        return 0;
    }
    return 1;
}

static const char* Method(const Entry& entry)
{
    return (entry.flags & 1) ? "compressed" : "stored";
}

// The differences of one entry present in both, as text ("" when none); 0 on trouble.
static int CompareEntry(DiffSide* a, const Entry& old_entry, DiffSide* b, const Entry& new_entry, std::string* text)
{
    std::vector<uint8_t> old_data;
    std::vector<uint8_t> new_data;
    const char* reason = "";
    if (!ReadEntryBytes(a->file.file, a->length, &old_entry, &old_data, &reason)) {
        PrintError("cannot read entry '%s' of archive '%s': %s", ShownName(old_entry.name).c_str(), a->shown.c_str(),
                   reason);
        return 0;
    }
    if (!ReadEntryBytes(b->file.file, b->length, &new_entry, &new_data, &reason)) {
        PrintError("cannot read entry '%s' of archive '%s': %s", ShownName(new_entry.name).c_str(), b->shown.c_str(),
                   reason);
        return 0;
    }
    std::vector<std::string> parts;
    if (old_entry.sz != new_entry.sz)
        parts.push_back("size " + std::to_string(old_entry.sz) + " -> " + std::to_string(new_entry.sz));
    else if (old_data != new_data)
        parts.push_back("content differs");
    if ((old_entry.flags & 1) != (new_entry.flags & 1))
        parts.push_back(std::string("method ") + Method(old_entry) + " -> " + Method(new_entry));
    if (old_entry.szc != new_entry.szc)
        parts.push_back("stored size " + std::to_string(old_entry.szc) + " -> " + std::to_string(new_entry.szc));
    text->clear();
    for (size_t i = 0; i < parts.size(); i++)
        *text += (i ? ", " : "") + parts[i];
    return 1;
}

static void PrintDiffLine(const char* mark, const std::string& name, const std::string& detail)
{
    std::string line = std::string(mark) + " " + ShownName(name) + (detail.empty() ? "" : "  (" + detail + ")");
    WriteShown(stdout, line.data(), line.size());
    fputs(kConsoleLineEnd, stdout);
}

int RunDiff(const CliOptions& options)
{
    if (!SetNameCodepage(options.name_codepage.c_str())) {
        std::string message = "unsupported name code page '" + options.name_codepage + "'";
        return UsageError(options.command, message.c_str());
    }
    DiffSide a;
    DiffSide b;
    if (!LoadSide(options.operands[0], &a) || !LoadSide(options.operands[1], &b))
        return kExitTrouble;
    std::map<std::string, size_t> in_b;
    for (size_t i = 0; i < b.entries.size(); i++)
        in_b[b.names[i]] = i;
    std::map<std::string, size_t> in_a;
    for (size_t i = 0; i < a.entries.size(); i++)
        in_a[a.names[i]] = i;
    int differ = 0;
    for (size_t i = 0; i < a.entries.size(); i++) {
        auto match = in_b.find(a.names[i]);
        if (match == in_b.end()) {
            PrintDiffLine("-", a.names[i], "");
            differ = 1;
            continue;
        }
        std::string detail;
        if (!CompareEntry(&a, a.entries[i], &b, b.entries[match->second], &detail))
            return kExitTrouble;
        if (!detail.empty()) {
            PrintDiffLine("~", a.names[i], detail);
            differ = 1;
        }
    }
    for (size_t i = 0; i < b.entries.size(); i++) {
        if (in_a.find(b.names[i]) == in_a.end()) {
            PrintDiffLine("+", b.names[i], "");
            differ = 1;
        }
    }
    return differ ? kExitFailure : kExitSuccess;
}
