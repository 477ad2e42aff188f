// Windows host layer: the ANSI code page the tests run under, folder listings with their
// attributes, 64-bit file positions, current folder, device names and name code pages.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/format/archive_name.h"
#include "engine/platform/file_system.h"
#include "engine/format/name_codepage.h"
#include "support/test_support.h"
#include "win32_test_files.h"

namespace {

// Names in the tests are Windows-1251 bytes; the Wine runner's ru_RU locale gives 1251.
TEST(Win32Host, AnsiCodePageIs1251UnderTheRunner)
{
    // On real Windows another code page is a valid setup and skips the test. Under Wine it must
    // fail instead, since the runner's locale is then not in effect and the 1251 names in other
    // tests would mean something else.
    if (!RunningUnderWine() && AnsiCodePage() != 1251)
        GTEST_SKIP() << "this Windows uses ANSI code page " << AnsiCodePage();
    EXPECT_EQ(AnsiCodePage(), 1251u);
}

// The part of a FolderItem that these tests compare; the equality operator lets whole maps of them
// be compared at once.
struct ListedItem {
    int is_folder;
    int is_system;
    bool operator==(const ListedItem& other) const
    {
        return is_folder == other.is_folder && is_system == other.is_system;
    }
};

// Keying by name makes the comparison independent of the order in which the system lists items. A
// failed listing gives an empty map, which no test here expects.
std::map<std::string, ListedItem> ListByName(const std::string& path)
{
    std::vector<FolderItem> items;
    std::map<std::string, ListedItem> by_name;
    if (!ListFolder(path, &items))
        return by_name;
    for (const FolderItem& item : items)
        by_name[item.name] = {item.is_folder, item.is_system};
    return by_name;
}

TEST(Win32ListFolder, ReportsFoldersAndSystemItemsByAttribute)
{
    TempDir dir;
    std::string root = dir.Sub("root");
    ASSERT_TRUE(MakeAnsiFolders(root + "\\sub"));
    ASSERT_TRUE(MakeAnsiFolders(root + "\\syssub"));
    ASSERT_TRUE(WriteAnsiFile(root + "\\plain.txt", "p"));
    ASSERT_TRUE(WriteAnsiFile(root + "\\hidden.txt", "h"));
    ASSERT_TRUE(WriteAnsiFile(root + "\\system.txt", "s"));
    ASSERT_TRUE(WriteAnsiFile(root + "\\" CP1251_PRIVET ".txt", "c"));
    // Hidden is set to show that it has no effect: hidden.txt is expected as {0, 0}, just like
    // plain.txt.
    ASSERT_TRUE(AddAttributes(root + "\\hidden.txt", FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(AddAttributes(root + "\\system.txt", FILE_ATTRIBUTE_SYSTEM));
    ASSERT_TRUE(AddAttributes(root + "\\syssub", FILE_ATTRIBUTE_SYSTEM));

    // The whole map must match, so an extra item fails as well. "." and ".." are listed as
    // folders, which means a caller that descends has to skip them itself. The system mark is
    // independent of the folder mark: syssub has both.
    std::map<std::string, ListedItem> expected = {
        {".", {1, 0}},          {"..", {1, 0}},         {"sub", {1, 0}},        {"syssub", {1, 1}},
        {"plain.txt", {0, 0}},  {"hidden.txt", {0, 0}}, {"system.txt", {0, 1}}, {CP1251_PRIVET ".txt", {0, 0}},
    };
    EXPECT_EQ(ListByName(root), expected);
    // The scan passes folder paths that end in the separator.
    EXPECT_EQ(ListByName(root + "\\"), expected);
}

TEST(Win32ListFolder, FailsOnMissingFolderAndFile)
{
    TempDir dir;
    ASSERT_TRUE(WriteAnsiFile(dir.Sub("file.txt"), "x"));
    // The stale item shows that a failed call also clears the list, so a caller cannot take old
    // items for a result.
    std::vector<FolderItem> items = {FolderItem{"stale", 0, 0, 0}};
    EXPECT_EQ(ListFolder(dir.Sub("missing"), &items), 0);
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(ListFolder(dir.Sub("file.txt"), &items), 0);
}

TEST(Win32ListFolder, ListsCurrentFolderForEmptyPath)
{
    TempDir dir;
    ASSERT_TRUE(WriteAnsiFile(dir.Sub("here.txt"), "x"));
    CurrentDirGuard guard(dir.path);
    std::map<std::string, ListedItem> listed = ListByName("");
    EXPECT_EQ(listed.count("here.txt"), 1u);
}

// A junction may lead back up the tree: it is reported as a system item, never a folder.
TEST(Win32ListFolder, JunctionIsNeverAFolderToEnter)
{
    TempDir dir;
    std::string root = dir.Sub("root");
    ASSERT_TRUE(MakeAnsiFolders(root + "\\loop"));
    // The junction points at its own parent, so a scan that entered it would go round
    // root\loop\loop without end.
    if (!MakeJunction(root + "\\loop", root)) {
        RemoveDirectoryA((root + "\\loop").c_str());
        GTEST_SKIP() << "no junctions on this file system";
    }
    std::map<std::string, ListedItem> listed = ListByName(root);
    ListedItem expected = {0, 1};
    // If the item were missing, the index operator would create {0, 0}, which differs from the
    // expected {0, 1}, so that case fails too.
    EXPECT_EQ(listed["loop"], expected);
    // Removing the junction itself keeps the clean-up from following it.
    RemoveDirectoryA((root + "\\loop").c_str());
}

TEST(Win32FileSystem, FileLengthAndSeekPassFourGigabytes)
{
    TempDir dir;
    // This is 5368709123, above the 32-bit limit of 4294967296. A length cut to 32 bits would come
    // out as 1073741827.
    const int64_t length = (5ll << 30) + 3;
    if (!MakeSparseFile(dir.Sub("big.bin"), length))
        GTEST_SKIP() << "the file system cannot hold a 5 GiB file";
    FILE* file = OpenFile(dir.Sub("big.bin").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(FileLength(file), length);
    // Measuring the length must leave the position at the start, or a read after it would begin in
    // the wrong place.
    EXPECT_EQ(_ftelli64(file), 0);
    // The last byte is the 'x', so reading it proves that the seek really went past 4 GiB and not
    // to a wrapped offset. The negative position below is refused with 0.
    ASSERT_EQ(SeekTo(file, length - 1), 1);
    EXPECT_EQ(fgetc(file), 'x');
    EXPECT_EQ(SeekTo(file, -1), 0);
    // Windows does not delete a file that is still open this way, so the close has to come first.
    fclose(file);
    DeleteFileA(dir.Sub("big.bin").c_str());
}

TEST(Win32FileSystem, OpensAndCreatesCp1251Names)
{
    TempDir dir;
    std::string folder = dir.Sub(CP1251_PAPKA);
    EXPECT_EQ(MakeFolder(folder.c_str()), 1);
    EXPECT_EQ(IsFolder(folder.c_str()), 1);
    EXPECT_EQ(MakeFolder(folder.c_str()), 0) << "the folder exists already";
    // One call makes one level: with the parent missing it fails instead of creating both folders.
    EXPECT_EQ(MakeFolder(dir.Sub("missing\\child").c_str()), 0);

    std::string path = folder + "\\" CP1251_FAIL ".bin";
    FILE* file = OpenFile(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fputs("data", file);
    fclose(file);
    // Reading back through the test's own helper shows that the file exists under that exact ANSI
    // name, not merely under one that OpenFile would find again.
    EXPECT_EQ(ReadAnsiFile(path), "data");
    EXPECT_EQ(IsFolder(path.c_str()), 0);
}

TEST(Win32FileSystem, CurrentFolderRoundTripsCp1251Name)
{
    TempDir dir;
    std::string folder = dir.Sub(CP1251_PAPKA);
    ASSERT_TRUE(MakeAnsiFolders(folder));
    // The guard restores the folder that was current before the test, which also undoes the
    // SetCurrentFolder call below before the temporary folder is removed.
    CurrentDirGuard guard(dir.path);

    ASSERT_EQ(SetCurrentFolder(folder.c_str()), 1);
    std::string current;
    ASSERT_EQ(GetCurrentFolder(&current), 1);
    EXPECT_EQ(current, folder);
    // An empty path gives the current folder itself, with no separator added at the end.
    EXPECT_EQ(AbsolutePath(""), folder);
    EXPECT_EQ(AbsolutePath("a\\" CP1251_FAIL ".txt"), folder + "\\a\\" CP1251_FAIL ".txt");
    EXPECT_EQ(SetCurrentFolder(dir.Sub("missing").c_str()), 0);
    // Asked again because a failed change must leave the current folder where it was.
    ASSERT_EQ(GetCurrentFolder(&current), 1);
    EXPECT_EQ(current, folder);
}

TEST(Win32FileSystem, AbsolutePathLeavesAbsolutePathsAlone)
{
    // The paths come back byte for byte: ".." is not folded and forward slashes are not turned.
    // Drive paths and network shares both count as absolute.
    for (const char* path : {"C:\\a\\..\\b.pak", "C:/x/y", "\\\\server\\share\\z.pak"})
        EXPECT_EQ(AbsolutePath(path), path);
}

TEST(Win32FileSystem, SeparatorAndThreads)
{
    EXPECT_EQ(kHostSeparator, '\\');
    EXPECT_GE(HardwareThreads(), 1);
}

TEST(Win32HostNameRules, DeviceNamesAndColons)
{
    struct Case {
        const char* name;
        int rejected;
    };
    // Each folder or file part is judged by what precedes its first dot, ignoring case and
    // trailing spaces: "aux.tar.gz" gives aux and "con .txt" gives con. A device name used as an
    // extension, as in x.con, is fine, and so are com10 and lpt0, since only the digits 1 to 9
    // make a port. A colon is refused anywhere.
    const Case cases[] = {
        {"data\\con", 1},          {"CON", 1},
        {"data\\Con.txt", 1},      {"data\\aux.tar.gz", 1},
        {"nul", 1},                {"prn.log", 1},
        {"data\\com1\\file.txt", 1}, {"data/COM9", 1},
        {"lpt1.dat", 1},           {"data\\LPT9", 1},
        {"data\\con .txt", 1},     {"conout$", 1},
        {"data\\a:b.txt", 1},      {"data\\file.txt:stream", 1},
        {"data\\console.txt", 0},  {"data\\com10.txt", 0},
        {"data\\lpt0", 0},         {"data\\com", 0},
        {"data\\x.con", 0},        {"data\\nul1\\a", 0},
        {"data\\" CP1251_PRIVET ".txt", 0}, {"a\\b\\c", 0},
    };
    // A null fault means the name is accepted; which reason is given does not matter here.
    for (const Case& c : cases)
        EXPECT_EQ(ArchiveNameFault(c.name) != nullptr, c.rejected != 0) << c.name;
}

class Win32NameCodepage : public ::testing::Test {
  protected:
    // The code page is shared state that outlives a test, so it is cleared after each one. The
    // last test of this group relies on that.
    void TearDown() override { SetNameCodepage(nullptr); }

    void RequireCp1251()
    {
        if (AnsiCodePage() != 1251)
            GTEST_SKIP() << "needs ANSI code page 1251, this host uses " << AnsiCodePage();
    }
};

TEST_F(Win32NameCodepage, AcceptsTheSpellingsTheConsoleToolDocuments)
{
    for (const char* name : {"cp1251", "CP1251", "windows-1251", "Windows-1251", "1251", "cp866", "IBM866",
                             "koi8-r", "iso-8859-5", "cp1252"}) {
        EXPECT_EQ(SetNameCodepage(name), 1) << name;
        // The name is kept as the caller spelled it, not in a normal form.
        EXPECT_STREQ(NameCodepage(), name);
    }
    struct Refused {
        const char* name;
        const char* reason;
    };
    // The two reasons separate code pages that exist but use several bytes per character from
    // names that lead to no code page at all. "1251x" and "-1251" are in the second group, so a
    // number with anything extra around it is not accepted.
    const char* const kMultiByte = "it is not a single-byte code page (its characters may take several bytes)";
    const char* const kUnknown = "this system cannot convert it";
    const Refused refused[] = {
        {"klingon", kUnknown},     {"cp", kUnknown},          {"windows-", kUnknown},  {"cp99999", kUnknown},
        {"iso-8859-99", kUnknown}, {"1251x", kUnknown},       {"-1251", kUnknown},     {"utf-8", kMultiByte},
        {"UTF8", kMultiByte},      {"cp932", kMultiByte},     {"cp936", kMultiByte},   {"cp949", kMultiByte},
        {"cp950", kMultiByte},     {"shift_jis", kMultiByte},
    };
    for (const Refused& r : refused) {
        // Set anew for each name, so the check below sees a known value that the refusal must not
        // have changed.
        SetNameCodepage("cp866");
        std::string reason;
        EXPECT_EQ(SetNameCodepage(r.name, &reason), 0) << r.name;
        EXPECT_EQ(reason, r.reason) << r.name;
        EXPECT_STREQ(NameCodepage(), "cp866") << "a refused name keeps the code page set before";
    }
    EXPECT_EQ(SetNameCodepage(""), 1);
    EXPECT_STREQ(NameCodepage(), "");
}

TEST_F(Win32NameCodepage, ConvertsBetweenAnsiAndTheArchiveCodePage)
{
    RequireCp1251();
    struct Case {
        const char* codepage;
        std::string host;     // ANSI (1251)
        std::string archive;  // in the archive's code page
    };
    // Each pair is converted in both directions. Letters change one byte for one byte, while the
    // backslash and the ASCII parts stay, so folder parts survive the conversion. With 1251 on
    // both sides nothing changes, and an empty name is a success, not an error.
    const Case cases[] = {
        {"cp866", "data\\" CP1251_PRIVET ".txt", "data\\\x8f\xe0\xa8\xa2\xa5\xe2.txt"},
        {"koi8-r", CP1251_PRIVET, "\xf0\xd2\xc9\xd7\xc5\xd4"},
        {"1251", CP1251_PRIVET, CP1251_PRIVET},
        {"cp866", "", ""},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(SetNameCodepage(c.codepage), 1) << c.codepage;
        std::string archive, host;
        EXPECT_EQ(HostToArchiveName(c.host, &archive), 1) << c.codepage;
        EXPECT_EQ(archive, c.archive) << c.codepage;
        EXPECT_EQ(ArchiveToHostName(c.archive, &host), 1) << c.codepage;
        EXPECT_EQ(host, c.host) << c.codepage;
    }
}

// "Best fit" would quietly turn e-acute into e and write a file of another name.
TEST_F(Win32NameCodepage, RefusesWhatTheOtherSideCannotSpell)
{
    RequireCp1251();
    std::string out;
    ASSERT_EQ(SetNameCodepage("cp1252"), 1);
    // Code page 1252 has no Cyrillic letters, so this fails on the way into the archive. The next
    // call fails on the way out, because 0xE9 is e-acute in 1252 and 1251 has no such letter.
    EXPECT_EQ(HostToArchiveName(CP1251_PRIVET, &out), 0) << out;
    EXPECT_EQ(ArchiveToHostName("caf\xe9", &out), 0) << out;
}

TEST_F(Win32NameCodepage, WithoutCodePageBytesPassUnchanged)
{
    // 0x98 has no character in 1251, so a conversion could not be relied on to keep it. That it
    // comes through shows the bytes are copied as they are, which also makes this test independent
    // of the host's code page.
    std::string bytes = "a\x98\xff\\" CP1251_PRIVET;
    std::string out;
    EXPECT_EQ(HostToArchiveName(bytes, &out), 1);
    EXPECT_EQ(out, bytes);
    EXPECT_EQ(ArchiveToHostName(bytes, &out), 1);
    EXPECT_EQ(out, bytes);
}

}  // namespace

#endif
