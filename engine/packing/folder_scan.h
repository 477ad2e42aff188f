// The scan that fills the entry table with every file below the folder to pack.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/packing/engine_run.h"
#include "engine/platform/file_system.h"
#include "engine/format/no_compress.h"
#include "engine/format/pak_format.h"
#include "engine/packing/folder_listing.h"

struct ReportSink;

// Most entries one archive's index can hold: a FAT holds at most kMaxArchiveBytes, and
// every record takes at least 18 bytes.
const int64_t kMaxIndexEntries = kMaxArchiveBytes / (kFatRecordOverhead + 1);

// What one scan needs besides the table, and what it finds besides entries.
struct ScanContext {
    // Where the entries go, the list that gives their flags and where warnings go (the
    // run's, set by ScanForRun).
    EntryTable* table = nullptr;
    const NoCompressList* no_compress = nullptr;
    const ReportSink* sink = nullptr;
    // Exclude patterns (MatchExcludePattern, in archive bytes): the files and folders
    // whose archive name one takes are left out; a folder's name has no backslash at its
    // end, and an excluded folder is never opened. exclude_hits receives how many names
    // each pattern took (the scan sizes it).
    std::vector<std::string> excludes;
    std::vector<int> exclude_hits;
    // Said after the reason when a name cannot be written in the code page (null: nothing).
    const char* codepage_advice = nullptr;
    // The archive the pack is about to replace, when it already exists: it is never
    // packed into its successor, whatever its name (set by SkipOutputInScan).
    int skip_set = 0;
    FileIdentity skip = {0, 0};
    int skip_lock_set = 0;            // the lock file of the archive's edits, left out too
    FileIdentity skip_lock = {0, 0};
    // The names that reach it (the output's, and those of the links it leads through):
    // a file of one of these names, or any link, is checked against its identity.
    std::vector<std::string> skip_names;
    // Problems by table index.
    std::map<int32_t, ScanProblem> problems;
    // Folders from the root down to the one being listed, to refuse link cycles.
    std::vector<FileIdentity> open_folders;
    std::vector<std::string> open_folder_paths;
    // Archive names taken so far: files by table index, folders by host path (emptied
    // when the scan ends).
    std::unordered_map<std::string, int32_t> file_names;
    std::unordered_map<std::string, std::string> folder_names;
    // What one archive's index can hold: the scan stops, with `stopped` saying why, as soon
    // as its entries or their FAT records would pass it (links that branch could otherwise
    // make it run for 2^depth folders). Tests lower them.
    int64_t max_entries = kMaxIndexEntries;
    int64_t max_fat_bytes = kMaxArchiveBytes;
    int64_t fat_bytes = 0;  // FAT records of the entries so far
    std::string stopped;
    // Folders scanned so far, by identity: where the first scan reached each, how many
    // entries it found there, and whether its second reach was told.
    struct Reached {
        std::string host_path;
        int32_t entries;
        int told;
    };
    std::map<std::pair<uint64_t, uint64_t>, Reached> reached;
    int reached_again = 0;  // folders packed again under another link's name
};

// Points the scan at the run's entry table and no-compress list, with its request's
// excludes, code-page advice and sink.
void ScanForRun(ScanContext* scan, const EngineRun* run);

// Leaves the archive at output_path out of the scan, as the pack writing it does, and as
// its dry run shows: the file that output_path reaches through any symbolic links, which
// *target receives (the pack writes there). 0 when the links at output_path do not end
// (a loop), with the host's error set; nothing is left out then.
int SkipOutputInScan(ScanContext* scan, const char* output_path, std::string* target);

// Prepares the entry table for a scan (room for 1024 entries) and scans root_path, the
// packed folder's name followed by a backslash, relative to the current directory.
// Returns 0 when memory ran out or the tree outgrew one archive (scan->stopped says so;
// the scan then stops), else 1; the caller learns how
// many files were found from the table's count and which must fail from scan->problems.
// The scan must have been pointed at a table and a list (ScanForRun).
int CollectEntries(const char* root_path, ScanContext* scan);
