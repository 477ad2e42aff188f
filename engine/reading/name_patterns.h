// Choosing archive entries by name patterns with '*' and '?': unpack, list and cat selections and a pack's excludes.
#pragma once
#include <string>
#include <vector>

// 1 when the archive name matches the pattern. '*' stands for any run of bytes,
// backslashes included; '?' for one byte; a slash or backslash in the pattern for either
// in the name (so patterns may be typed in the host's spelling); ASCII letters match in
// either case, other bytes only themselves.
int MatchNamePattern(const char* pattern, const char* name);

// 1 when the pattern matches the whole name or one of the folders it lies in, so that a
// folder's name ("data/music", "data/music/") takes everything under it, as tar does.
// Slashes at the end of the pattern are ignored.
int MatchEntryPattern(const char* pattern, const char* name);

// An exclude pattern: as MatchEntryPattern, and a pattern without a slash or backslash
// also matches any single component of the name (".git", "Thumbs.db", "*.psd").
int MatchExcludePattern(const char* pattern, const char* name);

// The patterns of an unpack or a listing, in archive bytes.
struct PatternSet {
    std::vector<std::string> patterns;
};

// 1 when any pattern of the set matches the name (MatchEntryPattern); an empty set
// matches every name.
int PatternSetMatches(const PatternSet& set, const char* name);
