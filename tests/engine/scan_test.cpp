// The no-compress list (its log line, tokens, lookups) and the folder scan that fills the
// entry table: names, flags, order, skipped items.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/types.h>
#endif

#include <filesystem>

#include "engine/packing/folder_scan.h"
#include "engine/format/no_compress.h"
#include "engine/format/pak_format.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(NoCompressList, LogsEachTokenFollowedByASpace)
{
    // Runs of spaces collapse and the last token also gets its space. A null list logs the same
    // line as an empty one, while commas, tabs and dots stay inside their token.
    struct Case {
        const char* text;
        const char* line;
    } cases[] = {
        {"  wav   OGG  ", "Extentions: wav OGG \r\n"},
        {"wav ogg ym jpg png zip", "Extentions: wav ogg ym jpg png zip \r\n"},
        {"", "Extentions: \r\n"},
        {"     ", "Extentions: \r\n"},
        {nullptr, "Extentions: \r\n"},
        {"wav,ogg", "Extentions: wav,ogg \r\n"},
        {"a\tb .c", "Extentions: a\tb .c \r\n"},
    };
    for (const Case& c : cases) {
        ReportCapture capture;
        BuildNoCompressList(c.text);
        EXPECT_EQ(capture.log, c.line) << (c.text ? c.text : "(null)");
    }
}

// A flag of 1 means the file is to be compressed, 0 that its extension is on the list and it is
// stored as it is.
struct FlagCase {
    const char* path;
    unsigned flags;
};

// The list is global: building it here replaces the former one, and the lookups that follow use
// the new one. The capture takes the line that the build logs.
void ExpectFlags(const char* list, const std::vector<FlagCase>& cases)
{
    ReportCapture capture;
    BuildNoCompressList(list);
    for (const FlagCase& c : cases)
        EXPECT_EQ(CompressionFlagFor(c.path), c.flags) << "list '" << (list ? list : "(null)") << "', path " << c.path;
}

TEST(NoCompressList, LookupIgnoresAsciiCaseOnly)
{
    // The whole extension has to match, so neither "wa" nor "wavx" counts as "wav". In the last
    // path the text after the last dot is "ogg\noext", which is not on the list either.
    ExpectFlags("  wav   OGG  ", {
                                       {"data\\theme.ogg", 0},
                                       {"data\\theme.OGG", 0},
                                       {"data\\x.WAV", 0},
                                       {"data\\x.wa", 1},
                                       {"data\\x.wavx", 1},
                                       {"data\\archive.tar.gz", 1},
                                       {"data\\readme", 1},
                                       {"data\\x.", 1},
                                       {"data\\x.ogg\\noext", 1},
                                   });
    // 0xE0 and 0xE1 are the Latin-1 small forms of 0xC0 and 0xC1. They must not match, since only
    // A to Z are folded.
    ExpectFlags("\xC0\xC1", {{"d\\x.\xC0\xC1", 0}, {"d\\x.\xE0\xE1", 1}});
}

TEST(NoCompressList, OnlySpacesSeparateTokens)
{
    ExpectFlags("wav,ogg", {{"d\\a.wav", 1}, {"d\\a.ogg", 1}, {"d\\a.wav,ogg", 0}});
    // The token keeps its dot, but the text after the last dot can't contain one. So ".wav"
    // matches nothing, not even "a..wav", whose extension is "wav".
    ExpectFlags(".wav", {{"d\\a.wav", 1}, {"d\\a..wav", 1}});
    ExpectFlags("a\tb", {{"d\\x.a", 1}, {"d\\x.b", 1}, {"d\\x.a\tb", 0}});
}

TEST(NoCompressList, EmptyListCompressesEverything)
{
    // The path without a dot has an empty extension. It must still get 1, so an empty list may not
    // act as a list with one empty token.
    ExpectFlags("", {{"d\\a.wav", 1}, {"d\\a", 1}});
    ExpectFlags("   ", {{"d\\a.wav", 1}});
    ExpectFlags(nullptr, {{"d\\a.ogg", 1}});
}

TEST(NoCompressList, EachBuildReplacesThePreviousList)
{
    ExpectFlags("wav ogg ym jpg png zip", {{"d\\a.ogg", 0}, {"d\\a.zip", 0}});
    // A shorter list follows a longer one: tokens left over from the first build must no longer be
    // found.
    ExpectFlags("wav", {{"d\\a.wav", 0}, {"d\\a.ogg", 1}, {"d\\a.ym", 1}, {"d\\a.jpg", 1}, {"d\\a.png", 1},
                        {"d\\a.zip", 1}});
}

TEST(NoCompressList, HoldsAllOf128Tokens)
{
    // The tokens run from e0 to e127, so the last one lands in slot 127. e128 was never listed and
    // shows that the lookup does not match on a mere beginning.
    std::string text;
    for (int i = 0; i < 128; i++)
        text += "e" + std::to_string(i) + " ";
    ExpectFlags(text.c_str(), {{"d\\a.e0", 0}, {"d\\a.e127", 0}, {"d\\a.e128", 1}});
    EXPECT_STREQ(g_no_compress_list.slots[127], "e127");
}

TEST(NoCompressList, ExtensionIsTheTextAfterTheLastDot)
{
    struct Case {
        const char* path;
        const char* extension;
    } cases[] = {
        {"data\\archive.tar.gz", "gz"}, {"data\\readme", ""},       {"data\\x.", ""},
        {"data\\v1.2\\readme", "2\\readme"}, {"data\\.hidden", "hidden"}, {"a.OGG", "OGG"},
    };
    // The search does not stop at folder separators: the dot in "v1.2" yields "2\readme". The case
    // is kept, as "OGG" shows, so ignoring it is left to the lookup.
    for (const Case& c : cases)
        EXPECT_STREQ(PathExtensionOf(c.path), c.extension) << c.path;
}

// Scans `root` (a folder in the current directory) and returns the table's names and flags.
struct Scanned {
    std::string name;
    unsigned flags;
    bool operator==(const Scanned& o) const { return name == o.name && flags == o.flags; }
};

// Lets a failed comparison print entries as name:flag instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Scanned& s)
{
    return os << s.name << ":" << s.flags;
}

// Runs the steps in the order they need: empty table, list, current directory, claim, scan. `root`
// is relative to `cwd` and becomes the first part of each name, so "Data" gives names such as
// "data\readme". The names are copied into the result, which therefore outlives the table.
std::vector<Scanned> Scan(const std::string& cwd, const std::string& root, const char* list,
                          int* capacity = nullptr)
{
    ReleaseEntryTable();
    TableReleaser releaser;
    ReportCapture capture;
    // The list must be built before the scan, because the entries get their flags from it.
    BuildNoCompressList(list);
    // The guard lasts until the function returns, since the paths checked in the loop may be
    // relative to this folder.
    CurrentDirGuard cd(cwd);
    EXPECT_EQ(ClaimEntryTable("BUG#1\r\n", ProcessSink()), 1);
    EngineRun run = ProcessRun();
    ScanContext scan;
    ScanForRun(&scan, &run);
    EXPECT_EQ(CollectEntries((root + "\\").c_str(), &scan), 1);
    std::vector<Scanned> result;
    for (int i = 0; i < g_entry_table.count; i++) {
        const Entry& e = g_entry_table.entries[i];
        result.push_back({e.name, e.flags});
        // The scan settles names and flags only; offset and both sizes are still 0 at this point.
        EXPECT_EQ(e.ofs, 0);
        EXPECT_EQ(e.sz, 0);
        EXPECT_EQ(e.szc, 0);
        // The entry keeps a path by which its file can be opened from here.
        if (e.path) {
            EXPECT_TRUE(fs::exists(fs::path(e.path))) << e.path;
        }
    }
    // This has to be read before the return, when the releaser gives up the table.
    if (capacity)
        *capacity = g_entry_table.capacity;
    // The log must hold this line and nothing else, so a scan reports nothing of its own. The
    // expected text repeats `list` as passed, so callers must write it with single spaces between
    // tokens and none at the ends.
    EXPECT_EQ(capture.log, "Extentions: " + std::string(list && *list ? std::string(list) + " " : "") + "\r\n");
    return result;
}

// For tests that check which entries exist but not their order.
std::vector<Scanned> Sorted(std::vector<Scanned> v)
{
    std::sort(v.begin(), v.end(), [](const Scanned& a, const Scanned& b) { return a.name < b.name; });
    return v;
}

TEST(FolderScan, LowerCasesNamesAndKeepsRealPaths)
{
    TempDir dir;
    WriteBytes(dir.Sub("Data/Sub/File.TXT"), "x");
    WriteBytes(dir.Sub("Data/Theme.OGG"), "y");
    WriteBytes(dir.Sub("Data/README"), "z");
    EXPECT_EQ(Sorted(Scan(dir.path, "Data", "ogg")),
              (std::vector<Scanned>{{"data\\readme", 1}, {"data\\sub\\file.txt", 1}, {"data\\theme.ogg", 0}}));
}

TEST(FolderScan, LeavesOutPakFilesAnywhere)
{
    TempDir dir;
    for (const char* name : {"data/old.pak", "data/sub/OLD.PAK", "data/Mixed.Pak", "data/sub/deep/x.pAk"})
        WriteBytes(dir.Sub(name), "pak");
    // Only the last extension of a file counts. "old.pak.bak" ends in bak, "pak" has no dot, and
    // the folder "x.pak" is entered like any other, so all three give entries.
    WriteBytes(dir.Sub("data/old.pak.bak"), "1");
    WriteBytes(dir.Sub("data/pak"), "2");
    WriteBytes(dir.Sub("data/x.pak/inner.txt"), "3");
    EXPECT_EQ(Sorted(Scan(dir.path, "data", "")),
              (std::vector<Scanned>{{"data\\old.pak.bak", 1}, {"data\\pak", 1}, {"data\\x.pak\\inner.txt", 1}}));
}

TEST(FolderScan, FoldersWithoutFilesGiveNoEntries)
{
    TempDir dir;
    MakeFolders(dir.Sub("empty/a/b/c"));
    MakeFolders(dir.Sub("empty/d"));
    EXPECT_TRUE(Scan(dir.path, "empty", "").empty());
    WriteBytes(dir.Sub("paks/a.pak"), "");
    WriteBytes(dir.Sub("paks/sub/B.PAK"), "");
    EXPECT_TRUE(Scan(dir.path, "paks", "").empty());
    // A missing folder is no error: Scan itself expects CollectEntries to return 1 here, with an
    // empty table.
    EXPECT_TRUE(Scan(dir.path, "missing", "").empty());
}

TEST(FolderScan, HiddenAndEmptyFilesAreEntries)
{
    TempDir dir;
    WriteBytes(dir.Sub("data/.hidden"), "h");
    WriteBytes(dir.Sub("data/empty.wav"), "");
    EXPECT_EQ(Sorted(Scan(dir.path, "data", "wav")),
              (std::vector<Scanned>{{"data\\.hidden", 1}, {"data\\empty.wav", 0}}));
}

TEST(FolderScan, SubFolderFilesStandTogether)
{
    // Depth first: the files below a folder form one run in the table.
    TempDir dir;
    for (const char* name : {"data/a.txt", "data/m/x.txt", "data/m/n/y.txt", "data/m/z.txt", "data/q.txt",
                             "data/r/s.txt", "data/r/t.txt", "data/zz.txt"})
        WriteBytes(dir.Sub(name), "1");
    std::vector<Scanned> scanned = Scan(dir.path, "data", "");
    ASSERT_EQ(scanned.size(), 8u);
    // The files below "data\m\" include the one in its subfolder n, so that run has to hold three
    // entries.
    for (const std::string prefix : {"data\\m\\", "data\\m\\n\\", "data\\r\\"}) {
        std::vector<int> at;
        for (size_t i = 0; i < scanned.size(); i++)
            if (scanned[i].name.compare(0, prefix.size(), prefix) == 0)
                at.push_back((int)i);
        // front and back are undefined on an empty vector, so this check must stop the test first.
        ASSERT_FALSE(at.empty());
        // The indexes were gathered in rising order, so they are gapless exactly when their span
        // equals their number. Indexes 1, 2, 3 give 3 - 1 + 1 = 3, but 1, 2, 4 give 4 for three
        // entries.
        EXPECT_EQ(at.back() - at.front() + 1, (int)at.size()) << prefix;
    }
}

TEST(FolderScan, GrowsTheTableOnceFor1025Files)
{
    TempDir dir;
    // One file more than 1024 forces the table to grow, and a capacity of 2048 is a single
    // doubling of that.
    for (int i = 0; i < 1025; i++)
        WriteBytes(dir.Sub("many/f" + std::to_string(i)), "");
    int capacity = 0;
    EXPECT_EQ(Scan(dir.path, "many", "", &capacity).size(), 1025u);
    EXPECT_EQ(capacity, 2048);
}

#ifndef _WIN32

TEST(FolderScanPosix, ListsFoldersInNtfsOrder)
{
    // Upper-case folding puts '_' (0x5F) after the letters; plain byte order would put
    // "Z" before "b", lower-case folding would put "_" first.
    TempDir dir;
    // "a-b" comes before "a." and "ab" because '-' is 0x2D, '.' is 0x2E and 'B' is 0x42. The
    // folder M takes its place among the files by the same rule, so its contents stand between
    // c.txt and Z.txt.
    for (const char* name : {"data/b.txt", "data/A.txt", "data/_u.txt", "data/Z.txt", "data/c.txt", "data/M/y.txt",
                             "data/M/x.txt", "data/a-b.txt", "data/Ab.txt"})
        WriteBytes(dir.Sub(name), "1");
    MakeFolders(dir.Sub("data/m2"));
    EXPECT_EQ(Scan(dir.path, "data", ""),
              (std::vector<Scanned>{{"data\\a-b.txt", 1},
                                    {"data\\a.txt", 1},
                                    {"data\\ab.txt", 1},
                                    {"data\\b.txt", 1},
                                    {"data\\c.txt", 1},
                                    {"data\\m\\x.txt", 1},
                                    {"data\\m\\y.txt", 1},
                                    {"data\\z.txt", 1},
                                    {"data\\_u.txt", 1}}));
}

TEST(FolderScanPosix, HighBytesInNamesStayUnchanged)
{
    TempDir dir;
    WriteBytes(dir.Sub("Data/\xC0\xE9"
                       "Z.TXT"),
               "c");
    // The Z after the two high bytes is lowered while they stay, so one high byte does not end the
    // folding of a name.
    EXPECT_EQ(Scan(dir.path, "Data", ""), (std::vector<Scanned>{{"data\\\xC0\xE9z.txt", 1}}));
}

TEST(FolderScanPosix, LinkedFoldersAndFilesArePackedAsWhatTheyLeadTo)
{
    TempDir dir;
    WriteBytes(dir.Sub("outside/secret.txt"), "s");
    WriteBytes(dir.Sub("data/real.txt"), "r");
    fs::create_directory_symlink(dir.Sub("outside"), dir.Sub("data/linked"));
    // The link's own name decides the flag: "file.ogg" gets 0 although its target ends in .txt,
    // which would give 1. The dead link below yields no entry and does not fail the scan.
    fs::create_symlink(dir.Sub("outside/secret.txt"), dir.Sub("data/file.ogg"));
    fs::create_symlink(dir.Sub("nowhere"), dir.Sub("data/dead.txt"));
    EXPECT_EQ(Scan(dir.path, "data", "ogg"), (std::vector<Scanned>{{"data\\file.ogg", 0},
                                                                   {"data\\linked\\secret.txt", 1},
                                                                   {"data\\real.txt", 1}}));
}

TEST(FolderScanPosix, SkipsFifos)
{
    TempDir dir;
    WriteBytes(dir.Sub("data/a.txt"), "a");
    // The name looks like that of a plain file, so only the file type can rule it out. Opening a
    // FIFO for reading would normally block until a writer appears.
    ASSERT_EQ(mkfifo(dir.Sub("data/pipe.txt").c_str(), 0600), 0);
    EXPECT_EQ(Scan(dir.path, "data", ""), (std::vector<Scanned>{{"data\\a.txt", 1}}));
}

#endif  // !_WIN32

}  // namespace
