// The cat command (entries' bytes to standard output) and the diff command (two archives compared entry by entry).
#include <cstdio>
#include <cstring>
#include <new>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_archive.h"
#include "cli/cli_commands.h"
#include "cli/cli_diff.h"
#include "cli/cli_paths.h"
#include "cli/console.h"
#include "cli/console_report.h"
#include "engine/engine.h"
#include "engine/engine_host.h"
#include "cli/pattern_hints.h"
#include "cli/terminal_text.h"
#include "engine/engine.h"

std::string ShownEntryName(const std::string& name)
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
            PrintError("no entry of archive '%s' matches '%s'%s", shown.c_str(), typed[p].c_str(),
                       MissedPatternHint(table, set.patterns[p], typed[p]).c_str());
            all = 0;
        }
    }
    return all;
}

void ReportEntryFault(const Entry& entry, const std::string& shown, const char* reason)
{
    PrintError("cannot read entry '%s' of archive '%s': %s", ShownEntryName(entry.name).c_str(), shown.c_str(), reason);
}

void ReportStreamFault(const Entry& entry, const std::string& shown, const EntryStream& stream)
{
    ReportEntryFault(entry, shown, EntryFaultText(stream.fault, stream.reason).c_str());
}

// Tells a failed write to standard output with its reason, once: the stream's error flag
// is cleared so that the check at the program's end does not tell it again without one.
static int ReportOutputFault()
{
    if (!StdoutPipeClosed())
        PrintError("cannot write to standard output: %s", LastHostError().c_str());
    clearerr(stdout);
    return 0;
}

static int TakeForOutput(void*, const uint8_t* piece, size_t n)
{
    return fwrite(piece, 1, n, stdout) == n;
}

// Writes one entry to standard output piece by piece as it is read, judged by the one
// entry check (its name too, as an unpack would write it); a fault found midway leaves
// the bytes before it written.
static int WriteEntry(FILE* file, long long length, const Entry& entry, const std::string& shown)
{
    EntryCheck check = {file, length, &entry, 1, TakeForOutput, nullptr};
    std::string reason;
    int stopped = 0;
    EntryFault fault = CheckEntry(&check, &reason, &stopped);
    if (stopped)
        return ReportOutputFault();
    if (fault == kEntrySound)
        return 1;
    if (fflush(stdout) != 0)
        ReportOutputFault();
    ReportEntryFault(entry, shown, EntryFaultText(fault, reason).c_str());
    return 0;
}

// Writes the chosen entries of the loaded archive in order, then makes sure standard
// output took every byte.
static int WriteEntries(const OwnArchiveIndex& own, const std::string& shown, const std::vector<int32_t>& chosen)
{
    for (int32_t index : chosen)
        if (!WriteEntry(own.archive, own.index.length, own.table.entries[index], shown))
            return 0;
    if (fflush(stdout) != 0)
        return ReportOutputFault();
    return 1;
}

int RunCat(const CliOptions& options)
{
    const std::string& archive_arg = options.operands[0];
    std::vector<std::string> typed;
    PatternSet set;
    int code = PatternOperands(options, 1, &typed, &set);
    if (code != kExitSuccess)
        return code;
    std::string archive = ResolvePath(archive_arg);
    OwnArchiveIndex own;
    if (!LoadIndexForCommand(archive_arg, archive, &own))
        return kExitFailure;
    std::vector<int32_t> chosen;
    int ok = ChooseEntries(own.table, set, typed, archive_arg, &chosen) &&
             WriteEntries(own, archive_arg, chosen);
    return ok ? kExitSuccess : kExitFailure;
}

// One archive held for comparison: its loaded index and open file.
struct DiffSide {
    std::string shown;
    OwnArchiveIndex own;
};

static int LoadSide(const std::string& typed, DiffSide* side)
{
    side->shown = typed;
    return LoadIndexForCommand(typed, ResolvePath(typed), &side->own);
}

const char* EntryMethodName(const Entry& entry)
{
    return (entry.flags & 1) ? "compressed" : "stored";
}

// One side of a comparison: the entry's stream and the piece last read from it.
struct DiffReader {
    EntryStream stream;
    const uint8_t* piece = nullptr;  // in the stream's buffer
    size_t length = 0;  // bytes of the piece
    size_t used = 0;    // bytes of the piece already compared
    int ended = 0;
};

// Reads the next piece when the last one is used up; 0 when the entry proves bad.
static int Refill(DiffReader* reader)
{
    if (reader->ended || reader->used < reader->length)
        return 1;
    reader->used = 0;
    reader->length = 0;
    if (!ReadEntryPiece(&reader->stream, &reader->piece, &reader->length))
        return 0;
    reader->ended = reader->length == 0;
    return 1;
}

// Reads the rest of an entry, only to learn whether it is sound.
static int ReadToEnd(DiffReader* reader)
{
    while (!reader->ended) {
        reader->used = reader->length;
        if (!Refill(reader))
            return 0;
    }
    return 1;
}

// Reads both entries to their ends through fixed pieces, taking turns, and sets *differ
// when their bytes differ. 0 when either is bad, with the first one's fault reported
// first, as when each was read whole in turn.
static int CompareBytes(DiffReader* a, DiffReader* b, int* differ)
{
    *differ = 0;
    for (;;) {
        if (!Refill(a))
            return 0;
        if (!Refill(b)) {
            ReadToEnd(a);
            return 0;
        }
        if (a->ended && b->ended)
            return 1;
        size_t left_a = a->length - a->used;
        size_t left_b = b->length - b->used;
        size_t common = left_a < left_b ? left_a : left_b;
        if (common && !*differ && memcmp(a->piece + a->used, b->piece + b->used, common) != 0)
            *differ = 1;
        a->used += common;
        b->used += common;
        // One entry has ended while the other goes on.
        if (a->ended != b->ended) {
            *differ = 1;
            a->used = a->length;
            b->used = b->length;
        }
    }
}

// Opens both sides and compares their bytes; 0 on trouble, reported.
static int CompareData(DiffSide* a, const Entry& old_entry, DiffSide* b, const Entry& new_entry, int* differ)
{
    DiffReader old_reader;
    DiffReader new_reader;
    EntryStreamHolder hold_old(&old_reader.stream);
    EntryStreamHolder hold_new(&new_reader.stream);
    int ok = OpenEntryStream(&old_reader.stream, a->own.archive, a->own.index.length, &old_entry);
    if (ok) {
        ok = OpenEntryStream(&new_reader.stream, b->own.archive, b->own.index.length, &new_entry);
        if (!ok)
            ReadToEnd(&old_reader);
    }
    if (ok && CompareBytes(&old_reader, &new_reader, differ))
        return 1;
    // The old entry's fault is told when both are bad.
    if (old_reader.stream.fault == kEntrySound)
        ReportStreamFault(new_entry, b->shown, new_reader.stream);
    else
        ReportStreamFault(old_entry, a->shown, old_reader.stream);
    return 0;
}

// The differences of one entry present in both, as text ("" when none); 0 on trouble.
static int CompareEntry(DiffSide* a, const Entry& old_entry, DiffSide* b, const Entry& new_entry, std::string* text)
{
    int differ = 0;
    if (!CompareData(a, old_entry, b, new_entry, &differ))
        return 0;
    std::vector<std::string> parts;
    if (old_entry.sz != new_entry.sz)
        parts.push_back("size " + std::to_string(old_entry.sz) + " -> " + std::to_string(new_entry.sz));
    else if (differ)
        parts.push_back("content differs");
    if ((old_entry.flags & 1) != (new_entry.flags & 1))
        parts.push_back(std::string("method ") + EntryMethodName(old_entry) + " -> " + EntryMethodName(new_entry));
    if (old_entry.szc != new_entry.szc)
        parts.push_back("stored size " + std::to_string(old_entry.szc) + " -> " + std::to_string(new_entry.szc));
    text->clear();
    for (size_t i = 0; i < parts.size(); i++)
        *text += (i ? ", " : "") + parts[i];
    return 1;
}

// "record 3" for the third record of a name that either archive holds more than once;
// "" for a name held once on each side.
static std::string RecordLabel(size_t k, size_t count_here, size_t count_there)
{
    if (count_here <= 1 && count_there <= 1)
        return std::string();
    return "record " + std::to_string(k + 1);
}

static void PrintDiffLine(const char* mark, const std::string& name, const std::string& detail)
{
    std::string line = std::string(mark) + " " + ShownEntryName(name) + (detail.empty() ? "" : "  (" + detail + ")");
    WriteShown(stdout, line.data(), line.size());
    fputs(kConsoleLineEnd, stdout);
}

int DiffEntryTables(const EntryTable& old_table, const EntryTable& new_table, CompareRecords compare, void* context)
{
    // Records of one name are paired in their order: an unpack writes (and checks) every
    // one of them, so two archives are the same only when each record is. The records of
    // a name in each table, in FAT order:
    std::map<std::string, std::vector<int32_t>> in_a, in_b;
    for (int32_t i = 0; i < old_table.count; i++)
        in_a[old_table.entries[i].name].push_back(i);
    for (int32_t i = 0; i < new_table.count; i++)
        in_b[new_table.entries[i].name].push_back(i);
    std::map<std::string, size_t> seen_a, seen_b;
    int differ = 0;
    for (int32_t i = 0; i < old_table.count; i++) {
        const Entry& old_entry = old_table.entries[i];
        size_t k = seen_a[old_entry.name]++;
        const std::vector<int32_t>& matches = in_b[old_entry.name];
        std::string record = RecordLabel(k, in_a[old_entry.name].size(), matches.size());
        if (k >= matches.size()) {
            PrintDiffLine("-", old_entry.name, record);
            differ = 1;
            continue;
        }
        std::string detail;
        if (!compare(context, old_entry, new_table.entries[matches[k]], &detail))
            return kExitTrouble;
        if (!detail.empty()) {
            PrintDiffLine("~", old_entry.name, record.empty() ? detail : record + ": " + detail);
            differ = 1;
        }
    }
    for (int32_t i = 0; i < new_table.count; i++) {
        const Entry& new_entry = new_table.entries[i];
        size_t k = seen_b[new_entry.name]++;
        const std::vector<int32_t>& matches = in_a[new_entry.name];
        if (k >= matches.size()) {
            PrintDiffLine("+", new_entry.name, RecordLabel(k, in_b[new_entry.name].size(), matches.size()));
            differ = 1;
        }
    }
    return differ ? kExitFailure : kExitSuccess;
}

// The two archives a diff compares.
struct ArchivePair {
    DiffSide* a;
    DiffSide* b;
};

static int CompareArchiveRecords(void* context, const Entry& old_entry, const Entry& new_entry, std::string* detail)
{
    ArchivePair* pair = static_cast<ArchivePair*>(context);
    return CompareEntry(pair->a, old_entry, pair->b, new_entry, detail);
}

int RunDiff(const CliOptions& options)
{
    if (DiffTakesFolder(options))
        return RunDiffWithFolder(options);
    int code = ApplyNameCodepage(options);
    if (code != kExitSuccess)
        return code;
    DiffSide a;
    DiffSide b;
    if (!LoadSide(options.operands[0], &a) || !LoadSide(options.operands[1], &b))
        return kExitTrouble;
    ArchivePair pair = {&a, &b};
    return DiffEntryTables(a.own.table, b.own.table, CompareArchiveRecords, &pair);
}
