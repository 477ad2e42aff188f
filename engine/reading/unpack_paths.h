// The paths an unpack writes, compared as the host will resolve them: which entries reach
// the same file (or a file and a folder on one path), so that their order is kept.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The components of a host path that the host resolves: empty and "." components
// dropped; with fold, each component also compares as Windows compares it (trailing dots
// and spaces stripped, ASCII case folded, every byte from 0x80 up taken as one byte so
// that no case rule of any code page can tell two names apart). Splits at '/' and '\'.
std::vector<std::string> ResolvedComponents(const std::string& host, int fold);

// 1 when the last component of the host path is empty or "." (or, where the host folds
// names, nothing but dots and spaces): the path names a folder, never a file.
int PathNamesFolder(const std::string& host);

// Groups of entries whose order decides what ends up on disk: two entries are in one group
// when they reach the same file, or one reaches a file that lies on the other's folder
// path. Paths are resolved against the current directory, through the links to folders
// that already exist there (a link leads two names to one folder). hosts[i] is entry i's
// host path; an empty one takes part in nothing.
struct PathGroups {
    std::vector<int32_t> next;    // the next entry of the same group in FAT order, or -1
    std::vector<char> leads;      // 1 for the first entry of each group
};
void GroupEntriesByPath(const std::vector<std::string>& hosts, PathGroups* groups);

// Most entries, and bytes, that one folder run joins.
const int32_t kFolderRunEntries = 16;
const int64_t kFolderRunBytes = 1 << 20;

// Joins entries that are groups of their own (nothing else reaches their paths) and follow
// each other in FAT order in one folder into one group, up to kFolderRunEntries entries and
// kFolderRunBytes of sizes[i] each: one worker then writes such a run, so two workers seldom
// create files in one folder at the same moment (the host locks a folder for every file
// made or renamed in it). Entries with an empty host are passed over; any other entry ends
// the run. Which files are written does not change: these entries are independent.
void JoinFolderRuns(const std::vector<std::string>& hosts, const std::vector<int64_t>& sizes, PathGroups* groups);

// For verify, without touching the disk: marks each entry whose file lies on the folder
// path of an earlier entry, or whose folder path passes through an earlier entry's file
// (an unpack fails such an entry and writes nothing for it, so a marked entry does not
// mark later ones). Names compare as this host compares them.
void FindFileFolderClashes(const std::vector<std::string>& hosts, std::vector<char>* clashes);
