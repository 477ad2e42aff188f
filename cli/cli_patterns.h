// Choosing archive entries by name patterns with '*' and '?'.
#pragma once
#include <string>
#include <vector>

// 1 when the archive name matches the pattern. '*' stands for any run of bytes,
// backslashes included; '?' for one byte; a slash or backslash in the pattern for either
// in the name (so patterns may be typed in the host's spelling); ASCII letters match in
// either case, other bytes only themselves.
int MatchNamePattern(const char* pattern, const char* name);

// The patterns of an unpack, in archive bytes.
struct PatternSet {
    std::vector<std::string> patterns;
};

// The engine's entry selector for a PatternSet (context): 1 when any pattern matches.
int SelectByPatterns(const char* name, void* context);
