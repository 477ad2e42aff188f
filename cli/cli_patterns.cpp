// Matching archive names against '*' and '?' patterns, ignoring the case of ASCII letters.
#include "cli/cli_patterns.h"

// Every test here comes down to MatchNamePattern, which walks pattern and name side by side and
// backtracks to the last '*'. MatchEntryPattern runs it on the whole name, then on each folder
// prefix; MatchExcludePattern adds the single components. PatternSetMatches stops at the first
// pattern that takes the name, and SelectByPatterns wraps it as a callback whose context must
// point to a PatternSet.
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
            // On a mismatch the last '*' swallows one more byte. With "*ab" and "aab", 'b' fails
            // against the second 'a', so matching resumes there with "ab" and succeeds.
            p = star_pattern;
            n = ++star_name;
        } else {
            return 0;
        }
    }
    // The name is used up, so what remains of the pattern may only be stars, which match nothing.
    while (*p == '*')
        p++;
    return *p == 0;
}

int SelectByPatterns(const char* name, void* context)
{
    const PatternSet* set = static_cast<const PatternSet*>(context);
    for (const std::string& pattern : set->patterns)
        if (MatchNamePattern(pattern.c_str(), name))
            return 1;
    return 0;
}
