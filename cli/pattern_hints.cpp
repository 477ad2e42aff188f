// Hints for patterns that match nothing: the top folder, and the case of code-page letters.
#include "cli/pattern_hints.h"

#include <cstring>
#include <vector>

#include "engine/engine.h"

static std::vector<const char*> NamesOf(const EntryTable& table)
{
    std::vector<const char*> names((size_t)table.count);
    for (int32_t i = 0; i < table.count; i++)
        names[(size_t)i] = table.entries[i].name;
    return names;
}

static std::string TopFolderOf(const std::vector<const char*>& names)
{
    std::string top;
    for (size_t i = 0; i < names.size(); i++) {
        const char* name = names[i];
        const char* slash = strchr(name, '\\');
        std::string first = slash ? std::string(name, (size_t)(slash - name)) : std::string();
        if (first.empty() || (i > 0 && first != top))
            return "";
        top = first;
    }
    return top;
}

std::string ArchiveTopFolder(const EntryTable& table)
{
    return TopFolderOf(NamesOf(table));
}

// The small letter of a capital in the alphabets single-byte code pages carry (Latin,
// Greek, Cyrillic); any other code point as it is.
static unsigned SmallLetter(unsigned c)
{
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F))
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    if (((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177) || (c >= 0x490 && c <= 0x4BF)) && c % 2 == 0)
        return c + 1;
    if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && c % 2 == 1)
        return c + 1;
    return c;
}

// Each byte of archive names mapped to the byte of its small letter (itself when it has
// none); bytes below 0x80 stay, the matcher folds ASCII itself. A byte is a letter when it
// is one character of the host: always in a code page (the name code page's, or on Windows
// the system's, in which names are kept), never in names kept as UTF-8 bytes.
struct CaseFold {
    unsigned char to[256];
    CaseFold()
    {
        for (int b = 0; b < 256; b++)
            to[b] = (unsigned char)b;
        unsigned points[256] = {};
        for (int b = 0x80; b < 256; b++) {
            std::string host;
            if (ArchiveToHostName(std::string(1, (char)b), &host))
                points[b] = HostCharCodePoint(host);
        }
        for (int b = 0x80; b < 256; b++) {
            unsigned small = points[b] ? SmallLetter(points[b]) : 0;
            for (int other = 0x80; small != points[b] && other < 256; other++)
                if (points[other] == small)
                    to[b] = (unsigned char)other;
        }
    }
    std::string Apply(const char* text) const
    {
        std::string folded = text;
        for (char& c : folded)
            c = (char)to[(unsigned char)c];
        return folded;
    }
};

static int Matches(const std::string& pattern, const char* name, int exclude)
{
    return exclude ? MatchExcludePattern(pattern.c_str(), name) : MatchEntryPattern(pattern.c_str(), name);
}

// The index of the first name the pattern takes once the letters of the name code page
// are folded to one case in both, or -1.
static int32_t FirstFolded(const std::vector<const char*>& names, const std::string& pattern, int exclude)
{
    // Folding names changes only their bytes beyond ASCII, which only such bytes of the
    // pattern can meet.
    int beyond_ascii = 0;
    for (char c : pattern)
        beyond_ascii |= (unsigned char)c >= 0x80;
    if (!beyond_ascii)
        return -1;
    CaseFold fold;
    std::string folded = fold.Apply(pattern.c_str());
    for (size_t i = 0; i < names.size(); i++)
        if (Matches(folded, fold.Apply(names[i]).c_str(), exclude))
            return (int32_t)i;
    return -1;
}

static int AnyMatches(const std::vector<const char*>& names, const std::string& pattern, int exclude)
{
    for (const char* name : names)
        if (Matches(pattern, name, exclude))
            return 1;
    return 0;
}

static std::string Shown(const std::string& archive_bytes)
{
    std::string shown;
    if (!ArchiveToHostName(archive_bytes, &shown))
        shown = archive_bytes;
    return shown;
}

// The hint for a pattern that takes none of the names, as MissedPatternHint says it.
static std::string HintFor(const std::vector<const char*>& names, const std::string& pattern, const std::string& typed,
                           int exclude)
{
    std::string top = TopFolderOf(names);
    if (!top.empty() && AnyMatches(names, top + "\\" + pattern, exclude)) {
        std::string shown_top = Shown(top);
        return "; entry names start with the folder '" + shown_top + "': try '" + shown_top + "/" + typed + "'";
    }
    std::string front;
    int32_t folded = FirstFolded(names, pattern, exclude);
    if (folded < 0 && !top.empty()) {
        folded = FirstFolded(names, top + "\\" + pattern, exclude);
        front = "; entry names start with the folder '" + Shown(top) + "', and with it in front";
    }
    if (folded < 0)
        return "";
    return (front.empty() ? "; it" : front + " it") + " would match '" + Shown(names[(size_t)folded]) +
           "' but for the case of letters beyond ASCII, which a pattern must give as the archive holds them";
}

std::string MissedPatternHint(const EntryTable& table, const std::string& pattern, const std::string& typed)
{
    return HintFor(NamesOf(table), pattern, typed, 0);
}

std::string MissedExcludeHint(const std::vector<std::string>& names, const std::string& pattern,
                              const std::string& typed)
{
    std::vector<const char*> pointers;
    for (const std::string& name : names)
        pointers.push_back(name.c_str());
    return HintFor(pointers, pattern, typed, 1);
}
