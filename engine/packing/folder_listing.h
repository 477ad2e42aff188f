// A folder scanned as a pack would scan it, without packing: what the front ends' dry run,
// folder diff and add look at.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/format/pak_format.h"

struct EngineRequest;

// Why an entry found by the scan must fail when the pack reaches it: a folder that cannot
// be listed, a name the archive cannot hold faithfully, a name already taken. Such an
// entry stays in the table so that its line in the log shows where it stands.
struct ScanProblem {
    std::string what;    // "cannot list folder", "cannot pack", ...
    std::string reason;  // the system's reason or ours
};

// What one listing found; the table is released with it.
struct FolderListing {
    EntryTable table = {};                   // the files, in the order the archive keeps
    std::map<int32_t, ScanProblem> problems; // by table index: the entries a pack would fail on
    std::vector<int> exclude_hits;           // files and folders each exclude pattern left out
    std::string stopped;                     // when the listing failed: why the scan stopped ("" out of memory)
    std::vector<int> reusable;               // with plan_reuse: 1 for each entry pack --update would take
    FolderListing() = default;
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;
    ~FolderListing() { ReleaseEntries(&table); }
};

// Scans root_path (a folder's host name followed by a backslash, relative to the current
// directory) with the request's excludes, code-page advice and sink, leaving out the
// archive at archive_path as a pack into it would. With no_compress_text, the entries take
// its methods (and the list is logged as a pack logs it); without, every entry is
// compressed and nothing is logged but the scan's warnings. With plan_reuse, *reusable says
// which entries pack --update would take from that archive (by content alone with
// check_content, as PlanReuse judges). 1, or 0 when the tree
// outgrew one archive or memory ran out (listing->stopped says which).
int ListFolderForPack(const EngineRequest* request, const char* root_path, const char* archive_path,
                      const char* no_compress_text, int plan_reuse, FolderListing* listing, int check_content = 0);

// 1 when a listed entry's file is larger than a pack's archive can hold, so that a pack of
// it would stop there (EntryFileTooLarge, with the format's limit).
int ListedFileTooLarge(const Entry* entry);
