// Matching archive names against '*' and '?' patterns, ignoring the case of ASCII letters.
#include "engine/reading/name_patterns.h"

// Matching is built in layers. MatchNamePattern compares one pattern with one whole string,
// MatchEntryPattern repeats that over the name's folder prefixes, MatchExcludePattern adds its
// single components, and PatternSetMatches tries a set until one pattern fits. Names are cut at
// backslashes only, while a slash of either kind in a pattern fits both.
static unsigned char FoldAscii(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? (unsigned char)(c - 'A' + 'a') : c;
}

static int IsSlash(unsigned char c)
{
    return c == '\\' || c == '/';
}

static int SameByte(unsigned char pattern, unsigned char name)
{
    if (IsSlash(pattern))
        return IsSlash(name);
    return FoldAscii(pattern) == FoldAscii(name);
}

int MatchNamePattern(const char* pattern, const char* name)
{
    const unsigned char* p = (const unsigned char*)pattern;
    const unsigned char* n = (const unsigned char*)name;
    // Where to resume after the last '*': the pattern after it, and the name byte it
    // would swallow next. One such point is enough, since a later '*' supersedes it.
    const unsigned char* star_pattern = nullptr;
    const unsigned char* star_name = nullptr;
    while (*n) {
        if (*p == '*') {
            star_pattern = ++p;
            star_name = n;
        } else if (*p && (*p == '?' || SameByte(*p, *n))) {
            p++;
            n++;
        } else if (star_pattern) {
            // Let the last star swallow one more byte and retry. With "*ab" on "aab", 'b' fails
            // against the second 'a', so the star takes the first 'a' and "ab" then matches.
            p = star_pattern;
            n = ++star_name;
        } else {
            return 0;
        }
    }
    // The name is used up, and stars left over may stand for nothing: "a*" matches "a".
    while (*p == '*')
        p++;
    return *p == 0;
}

static std::string WithoutTrailingSlashes(const char* pattern)
{
    std::string trimmed = pattern;
    // The size test keeps a pattern of slashes alone from becoming empty.
    while (trimmed.size() > 1 && IsSlash((unsigned char)trimmed.back()))
        trimmed.pop_back();
    return trimmed;
}

int MatchEntryPattern(const char* pattern, const char* name)
{
    std::string trimmed = WithoutTrailingSlashes(pattern);
    if (MatchNamePattern(trimmed.c_str(), name))
        return 1;
    std::string folder = name;
    for (size_t i = 0; i < folder.size(); i++) {
        // For "data\music\a.ogg" this tries "data", then "data\music".
        if (folder[i] == '\\' && MatchNamePattern(trimmed.c_str(), folder.substr(0, i).c_str()))
            return 1;
    }
    return 0;
}

int MatchExcludePattern(const char* pattern, const char* name)
{
    if (MatchEntryPattern(pattern, name))
        return 1;
    std::string trimmed = WithoutTrailingSlashes(pattern);
    // Tested after trimming, so ".git/" still counts as a single component.
    if (trimmed.find_first_of("/\\") != std::string::npos)
        return 0;
    const char* component = name;
    for (const char* p = name;; p++) {
        // The terminating null closes the last component, which is tested before the loop gives
        // up.
        if (*p == '\\' || *p == 0) {
            if (MatchNamePattern(trimmed.c_str(), std::string(component, (size_t)(p - component)).c_str()))
                return 1;
            if (*p == 0)
                return 0;
            component = p + 1;
        }
    }
}

int PatternSetMatches(const PatternSet& set, const char* name)
{
    if (set.patterns.empty())
        return 1;
    for (const std::string& pattern : set.patterns)
        if (MatchEntryPattern(pattern.c_str(), name))
            return 1;
    return 0;
}
