// The list command: header summaries and entries of one or more archives, as text, bare names or JSON.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cli/cli_archive.h"
#include "cli/cli_commands.h"
#include "cli/cli_paths.h"
#include "cli/console.h"
#include "cli/console_report.h"
#include "cli/pattern_hints.h"
#include "cli/terminal_text.h"
#include "engine/engine.h"

// Shows the header and entries of archives as a text table, bare names or one JSON document per
// archive. RunList sorts the operands into archives and patterns, converts the patterns once, and
// calls ListOne for each archive; ListOne loads the index, prints it in the chosen form and then
// has MissingPatterns report patterns that took nothing. The text forms go out through PrintLine,
// while PrintJson builds its document in memory and writes it in one piece. A failure in one
// archive does not stop the next, and the largest exit code is the result.
static void PrintLine(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Formats twice: the first vsnprintf, with no buffer, returns the length, and the second fills a
// string of that size.
static void PrintLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The first vsnprintf uses up args, so the second needs a copy made before it.
    va_list again;
    va_copy(again, args);
    int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // Names have no length limit in the format, so the line is sized to fit.
    std::string text(length > 0 ? (size_t)length + 1 : 1, '\0');
    // The size includes the terminating null. When measuring failed, the buffer is one byte and an
    // empty line is written.
    vsnprintf(&text[0], text.size(), format, again);
    va_end(again);
    WriteShown(stdout, text.data(), length > 0 ? (size_t)length : 0);
    fputs(kConsoleLineEnd, stdout);
}

// The stored size as a share of the size, truncated as the pack log prints it.
static long long StoredPercent(const Entry& entry)
{
    // An empty entry would divide by zero below; it counts as 100 percent.
    if (entry.sz <= 0)
        return 100;
    // The saving is what gets truncated, so the share rounds up: size 1000 stored as 333 saves 66
    // percent and shows 34. An entry that grew goes past 100: 100 stored as 110 gives 110. The sum
    // is done in long long because a size over about 21 million times 100 does not fit in 32 bits.
    return 100 - ((long long)entry.sz - entry.szc) * 100 / entry.sz;
}

// Names stay as the archive spells them (backslashes); only their code page changes.
static std::string ShownName(const char* name)
{
    std::string shown;
    // A name that cannot be converted is shown with its raw bytes, so the entry still appears in
    // the listing.
    if (!ArchiveToHostName(name, &shown))
        shown = name;
    return shown;
}

static void PrintHeaderSummary(const OwnArchiveIndex& own, const std::string& shown_name, long long length)
{
    const ArchiveHeader& header = own.header;
    PrintLine("archive: %s", shown_name.c_str());
    PrintLine("version: %d", header.version);
    PrintLine("length: %lld bytes", length);
    PrintLine("files: %d", (int)header.file_count);
    PrintLine("fat offset: %d", (int)header.fat_offset);
    PrintLine("fat packed size: %d", (int)header.fat_packed_size);
    PrintLine("fat size: %d", (int)header.fat_size);
    PrintLine("fat checksum: 0x%08x", (unsigned)header.fat_checksum);
    // The word is shown from version 2 on; PrintJson writes null in the same case, so the two
    // forms must change together.
    if (header.version >= 2)
        PrintLine("protection word: 0x%08x", (unsigned)header.protection_word);
    else
        PrintLine("protection word: none (version 1)");
    PrintLine("protected: %s", ArchiveIsProtected(header) ? "yes (packed with a password)" : "no");
}

// The column widths repeat those of the heading line in ListOne. The ratio takes five places and
// the percent sign, which fills the heading's six.
static void PrintEntry(const Entry& entry)
{
    PrintLine("%-10s %10d %10d %10d %5lld%%  %s", (entry.flags & 1) ? "compressed" : "stored", (int)entry.ofs,
              (int)entry.sz, (int)entry.szc, StoredPercent(entry), ShownName(entry.name).c_str());
}

// Length of the valid UTF-8 sequence at text (at most left bytes), or 0 when there is none.
// Overlong forms, surrogates (U+D800 to U+DFFF) and values past U+10FFFF are not valid:
// a strict reader refuses a document that holds them.
static size_t Utf8SequenceLength(const unsigned char* text, size_t left)
{
    // The lead byte gives the length. C0 and C1 could only start overlong forms and F5 to FF lie
    // past U+10FFFF, so they give 0, as ASCII and continuation bytes do.
    unsigned char c = text[0];
    size_t length = c >= 0xC2 && c <= 0xDF ? 2 : (c & 0xF0) == 0xE0 ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // Checked before the bytes after the first are read, so a sequence cut off by the end of the
    // text never reads past it.
    if (length == 0 || length > left)
        return 0;
    for (size_t i = 1; i < length; i++)
        if ((text[i] & 0xC0) != 0x80)
            return 0;
    // The second byte's range that each lead byte allows.
    unsigned char second = text[1];
    // Example: ED A0 80 would be the surrogate U+D800; its second byte is above 9F, so it is
    // refused.
    if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
        (c == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

// A JSON string. Bytes that are not UTF-8 stand for the code points of the same value
// (U+0080 to U+00FF), so that the document stays valid whatever the names hold.
static std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    const unsigned char* bytes = (const unsigned char*)text.data();
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = bytes[i];
        char escape[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20 || c == 0x7F) {
            snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else if (c < 0x80) {
            out += (char)c;
        } else {
            size_t length = Utf8SequenceLength(bytes + i, text.size() - i);
            if (length) {
                out.append(text, i, length);
                // The loop's own i++ steps over the last byte of the sequence.
                i += length - 1;
            } else {
                snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            }
        }
    }
    return out + "\"";
}

// Builds the document on one line, so several archives give one document a line. Keys and number
// forms are what scripts read; the checksum is decimal here, hexadecimal in the text form.
static void PrintJson(const OwnArchiveIndex& own, const std::string& shown_name, long long length,
                      const PatternSet& set)
{
    const ArchiveHeader& header = own.header;
    std::string json = "{\"archive\":" + JsonString(shown_name) + ",\"version\":" + std::to_string(header.version) +
                       ",\"length\":" + std::to_string(length) + ",\"files\":" + std::to_string(header.file_count) +
                       ",\"fat_offset\":" + std::to_string(header.fat_offset) +
                       ",\"fat_packed_size\":" + std::to_string(header.fat_packed_size) +
                       ",\"fat_size\":" + std::to_string(header.fat_size) +
                       ",\"fat_checksum\":" + std::to_string(header.fat_checksum) + ",\"protection_word\":" +
                       (header.version >= 2 ? std::to_string(header.protection_word) : std::string("null")) +
                       ",\"protected\":" + (ArchiveIsProtected(header) ? "true" : "false") + ",\"entries\":[";
    // Tells the first printed entry, which may not be entry 0 when patterns leave some out, so
    // that no comma comes before it.
    int first = 1;
    for (int32_t i = 0; i < own.table.count; i++) {
        const Entry& entry = own.table.entries[i];
        if (!PatternSetMatches(set, entry.name))
            continue;
        json += first ? "" : ",";
        first = 0;
        json += "{\"name\":" + JsonString(ShownName(entry.name)) + ",\"method\":\"" +
                ((entry.flags & 1) ? "compressed" : "stored") + "\",\"offset\":" + std::to_string(entry.ofs) +
                ",\"size\":" + std::to_string(entry.sz) + ",\"stored_size\":" + std::to_string(entry.szc) + "}";
    }
    json += "]}";
    // Written as built, without WriteShown; JsonString has already escaped the control characters.
    fwrite(json.data(), 1, json.size(), stdout);
    fputs(kConsoleLineEnd, stdout);
}

// Counts the patterns that match no entry of this archive and prints an error for each.
// set.patterns and typed must run in parallel, because the error quotes the pattern as the user
// typed it.
static int MissingPatterns(const EntryTable& table, const PatternSet& set, const std::vector<std::string>& typed,
                           const std::string& shown)
{
    int missing = 0;
    for (size_t p = 0; p < set.patterns.size(); p++) {
        int matched = 0;
        for (int32_t i = 0; i < table.count && !matched; i++)
            matched = MatchEntryPattern(set.patterns[p].c_str(), table.entries[i].name);
        if (!matched) {
            PrintError("no entry of archive '%s' matches the pattern '%s'%s", shown.c_str(), typed[p].c_str(),
                       MissedPatternHint(table, set.patterns[p], typed[p]).c_str());
            missing++;
        }
    }
    return missing;
}

// Prints one archive in the form the options choose. first suppresses the blank line that
// separates text listings.
static int ListOne(const CliOptions& options, const std::string& shown_name, const PatternSet& set,
                   const std::vector<std::string>& typed, int first)
{
    OwnArchiveIndex own;
    if (!LoadIndexForCommand(shown_name, ResolvePath(shown_name), &own))
        return kExitFailure;
    long long length = own.index.length;
    const EntryTable& table = own.table;
    if (options.json) {
        PrintJson(own, shown_name, length, set);
    } else if (options.names_only) {
        for (int32_t i = 0; i < table.count; i++)
            if (PatternSetMatches(set, table.entries[i].name))
                PrintLine("%s", ShownName(table.entries[i].name).c_str());
    } else {
        if (!first)
            PrintLine("%s", "");
        PrintHeaderSummary(own, shown_name, length);
        PrintLine("%s", "");
        PrintLine("%-10s %10s %10s %10s %6s  %s", "method", "offset", "size", "stored", "ratio", "name");
        for (int32_t i = 0; i < table.count; i++)
            if (PatternSetMatches(set, table.entries[i].name))
                PrintEntry(table.entries[i]);
    }
    // Checked after printing, so matching entries are listed even when another pattern fails the
    // archive.
    int missing = MissingPatterns(table, set, typed, shown_name);
    return missing ? kExitFailure : kExitSuccess;
}

static int EndsWithPak(const std::string& operand)
{
    size_t n = operand.size();
    // The name needs something before the dot: a.pak is an archive, a bare .pak is taken as a
    // pattern.
    return n > 4 && operand[n - 4] == '.' && EqualsIgnoreAsciiCase(operand.c_str() + n - 3, "pak");
}

int RunList(const CliOptions& options)
{
    // The code page is settled before patterns are converted and names shown; ArchiveToHostName is
    // given no code page of its own.
    int code = ApplyNameCodepage(options);
    if (code != kExitSuccess)
        return code;
    if (options.json && options.names_only)
        return UsageError(options.command, "list: --names and --json cannot be given together");
    // The first operand is an archive, and so is every later one ending in .pak (a pack
    // never stores .pak files); the others are patterns.
    std::vector<std::string> archives;
    std::vector<std::string> typed;
    for (size_t i = 0; i < options.operands.size(); i++) {
        if (i == 0 || EndsWithPak(options.operands[i]))
            archives.push_back(options.operands[i]);
        else
            typed.push_back(options.operands[i]);
    }
    PatternSet set;
    code = PatternsInArchiveBytes(options, typed, &set);
    if (code != kExitSuccess)
        return code;
    int worst = kExitSuccess;
    for (size_t i = 0; i < archives.size(); i++) {
        int result = ListOne(options, archives[i], set, typed, i == 0);
        // Keeps the larger code, so a later success cannot hide an earlier failure.
        worst = result > worst ? result : worst;
    }
    return worst;
}
