// Packing and unpacking real folders on Windows: attributes, 8-bit names, device names,
// paths past MAX_PATH and files past 4 GiB.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/format/name_codepage.h"
#include "engine/packing/packer.h"
#include "engine/unpacking/unpacker.h"
#include "support/test_support.h"
#include "win32_test_files.h"

namespace {

using Tree = std::vector<std::string>;

// A temporary folder holding the folder to pack (src\<name>), the archive and an output
// folder; packs and unpacks the way the window program does, from the folders it switches to.
struct PackFixture {
    // Must stay the first member: the paths below are built from it in declaration order, and it
    // is destroyed after them.
    TempDir dir;
    std::string src = dir.Sub("src");
    std::string out = dir.Sub("out");
    // Lies beside src and out, not inside them, so the archive is neither packed into itself nor
    // listed among the unpacked files. The constructor does not create it: a test packs first or
    // writes a crafted archive here.
    std::string archive = dir.Sub("test.pak");

    PackFixture()
    {
        MakeAnsiFolders(src);
        MakeAnsiFolders(out);
    }
    // The folder name is relative to src, so entry names begin with it and not with the temporary
    // path: "Data" gives "data\plain.txt". The archive path has to be absolute, because the
    // current folder differs between Pack and Unpack.
    int Pack(const char* folder)
    {
        CurrentDirGuard guard(src);
        return PackFolder(folder, archive.c_str(), "wav ogg", nullptr);
    }
    // UnpackArchive is given no target folder; entries land in the current one, which is out while
    // the guard lives.
    int Unpack()
    {
        CurrentDirGuard guard(out);
        return UnpackArchive(archive.c_str());
    }
};

TEST(Win32Pack, SkipsSystemItemsAndPacksHiddenAndReadOnlyFiles)
{
    PackFixture f;
    std::string data = f.src + "\\Data";
    ASSERT_TRUE(MakeAnsiFolders(data + "\\Sub"));
    // Only SysDir itself gets the system attribute later, not what is inside it. inside.txt and
    // deep.txt can therefore stay out of the archive only if the scan does not enter the folder.
    ASSERT_TRUE(MakeAnsiFolders(data + "\\SysDir\\Inner"));
    ASSERT_TRUE(WriteAnsiFile(data + "\\plain.txt", "plain"));
    ASSERT_TRUE(WriteAnsiFile(data + "\\hidden.txt", "hidden"));
    ASSERT_TRUE(WriteAnsiFile(data + "\\system.txt", "system"));
    ASSERT_TRUE(WriteAnsiFile(data + "\\Sub\\ReadOnly.WAV", "read-only"));
    ASSERT_TRUE(WriteAnsiFile(data + "\\SysDir\\inside.txt", "inside"));
    ASSERT_TRUE(WriteAnsiFile(data + "\\SysDir\\Inner\\deep.txt", "deep"));
    ASSERT_TRUE(AddAttributes(data + "\\hidden.txt", FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(AddAttributes(data + "\\system.txt", FILE_ATTRIBUTE_SYSTEM));
    // Attributes are added after all files are written, since a read-only file cannot be opened
    // for writing.
    ASSERT_TRUE(AddAttributes(data + "\\Sub\\ReadOnly.WAV", FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(AddAttributes(data + "\\SysDir", FILE_ATTRIBUTE_SYSTEM));

    // Created before packing and kept through unpacking, so one log holds both runs.
    ReportCapture capture;
    ASSERT_EQ(f.Pack("Data"), 1) << capture.log;
    EXPECT_EQ(capture.log.find("system.txt"), std::string::npos) << capture.log;
    EXPECT_EQ(capture.log.find("sysdir"), std::string::npos) << capture.log;
    ASSERT_EQ(f.Unpack(), 1) << capture.log;

    // Names come out lower-cased, folders included: Data\Sub\ReadOnly.WAV becomes
    // data\sub\readonly.wav. Folders are listed with a trailing separator.
    Tree expected = {"data\\", "data\\hidden.txt", "data\\plain.txt", "data\\sub\\", "data\\sub\\readonly.wav"};
    EXPECT_EQ(ListAnsiTree(f.out), expected);
    EXPECT_EQ(ReadAnsiFile(f.out + "\\data\\hidden.txt"), "hidden");
    EXPECT_EQ(ReadAnsiFile(f.out + "\\data\\sub\\readonly.wav"), "read-only");
}

// Names from 0x80 up stay as they are (only A-Z are lower-cased), on disk and in the archive.
TEST(Win32Pack, Cp1251NamesSurvivePackAndUnpackByteForByte)
{
    PackFixture f;
    std::string data = f.src + "\\" CP1251_PAPKA;
    ASSERT_TRUE(MakeAnsiFolders(data + "\\" CP1251_PRIVET));
    ASSERT_TRUE(WriteAnsiFile(data + "\\" CP1251_FAIL ".TXT", "file one"));
    // The length 3 is given because the content starts with a zero byte; built from the bare
    // literal, the string would be empty and the test would not see lost bytes.
    ASSERT_TRUE(WriteAnsiFile(data + "\\" CP1251_PRIVET "\\" CP1251_FAIL "\xff.bin", std::string("\0\1\2", 3)));

    ReportCapture capture;
    ASSERT_EQ(f.Pack(CP1251_PAPKA), 1) << capture.log;
    EXPECT_NE(capture.log.find(CP1251_PAPKA "\\" CP1251_FAIL ".txt  .....  ok"), std::string::npos) << capture.log;
    ASSERT_EQ(f.Unpack(), 1) << capture.log;

    Tree expected = {
        CP1251_PAPKA "\\",
        CP1251_PAPKA "\\" CP1251_PRIVET "\\",
        CP1251_PAPKA "\\" CP1251_PRIVET "\\" CP1251_FAIL "\xff.bin",
        CP1251_PAPKA "\\" CP1251_FAIL ".txt",
    };
    EXPECT_EQ(ListAnsiTree(f.out), expected);
    EXPECT_EQ(ReadAnsiFile(f.out + "\\" CP1251_PAPKA "\\" CP1251_FAIL ".txt"), "file one");
    EXPECT_EQ(ReadAnsiFile(f.out + "\\" CP1251_PAPKA "\\" CP1251_PRIVET "\\" CP1251_FAIL "\xff.bin"),
              std::string("\0\1\2", 3));
}

// With a code page set, the archive holds its bytes and the disk gets the ANSI ones back.
TEST(Win32Pack, NameCodePageConvertsOnTheWayInAndOut)
{
    if (AnsiCodePage() != 1251)
        GTEST_SKIP() << "needs ANSI code page 1251";
    PackFixture f;
    ASSERT_TRUE(MakeAnsiFolders(f.src + "\\data"));
    ASSERT_TRUE(WriteAnsiFile(f.src + "\\data\\" CP1251_PRIVET ".txt", "hello"));

    ReportCapture capture;
    ASSERT_EQ(SetNameCodepage("cp866"), 1);
    // Both results are stored and checked only after the code page is reset. An ASSERT here would
    // leave the test at once and pass cp866 on to later tests, as this one has no fixture with a
    // TearDown.
    int packed = f.Pack("data");
    int unpacked = f.Unpack();
    SetNameCodepage(nullptr);
    ASSERT_EQ(packed, 1) << capture.log;
    ASSERT_EQ(unpacked, 1) << capture.log;
    // The log shows the entry name in the archive's bytes, not the ANSI ones; the file on disk,
    // checked next, has the ANSI name again.
    EXPECT_NE(capture.log.find("data\\\x8f\xe0\xa8\xa2\xa5\xe2.txt  .....  ok"), std::string::npos) << capture.log;
    EXPECT_EQ(ReadAnsiFile(f.out + "\\data\\" CP1251_PRIVET ".txt"), "hello");
}

TEST(Win32Unpack, NameIsSafeRefusesDevicesAndStreams)
{
    struct Case {
        const char* name;
        int safe;
    };
    const Case cases[] = {
        {"data\\con", 0},        {"data\\CON.txt", 0},      {"aux", 0},
        {"data\\nul.tar.gz", 0}, {"com1\\readme.txt", 0},   {"data\\Lpt9.log", 0},
        {"data\\a:b.txt", 0},    {"data\\x.txt:stream", 0}, {"c:\\evil.txt", 0},
        {"data\\console.txt", 1}, {"data\\com10", 1},       {"data\\lpt0.txt", 1},
        {"data\\" CP1251_PRIVET, 1},
        // A folder Windows would make without its trailing dots or spaces; a file's own
        // name is looked up without them anyway.
        {"data\\dots...\\x.txt", 0}, {"data\\sp \\x.txt", 0}, {"a.\\x.txt", 0},
        {"data\\x.txt.", 1},         {"data\\x.txt ", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NameIsSafe(c.name), c.safe) << c.name;
}

TEST(Win32Unpack, DeviceAndColonNamesCreateNothing)
{
    PackFixture f;
    // Six entries of which only ok.txt may be written, so five errors are expected. It stands
    // second, after a refused one, which shows that a failure does not stop the run.
    ASSERT_TRUE(WriteAnsiFile(f.archive, CraftArchive({
                                             {"data\\con.txt", "device", true},
                                             {"data\\ok.txt", "fine", true},
                                             {"data\\a:b.txt", "colon", false},
                                             {"data\\x.txt:ads", "stream", false},
                                             {"com1\\y.txt", "device folder", false},
                                             {"data\\NUL", "null", false},
                                         })));
    // Lists the whole temporary folder and not just out, so a file written outside the output
    // folder would show up too. It is taken after the archive is written, which makes the archive
    // part of both listings.
    Tree parent_before = ListAnsiTree(f.dir.path);

    ReportCapture capture;
    EXPECT_EQ(f.Unpack(), 0);
    EXPECT_NE(capture.log.find("data\\con.txt  .....  FAILED\r\n"), std::string::npos) << capture.log;
    EXPECT_NE(capture.log.find("data\\ok.txt  .....  ok\r\n"), std::string::npos) << capture.log;
    EXPECT_NE(capture.log.find("\r\n5 errors found!\r\n"), std::string::npos) << capture.log;

    Tree parent_after = ListAnsiTree(f.dir.path);
    Tree expected = parent_before;
    expected.push_back("out\\data\\");
    expected.push_back("out\\data\\ok.txt");
    // The two new names were added at the end, and the vectors are compared element by element, so
    // the expected list must be put in order first.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(parent_after, expected);
}

// Folders past MAX_PATH cannot be made through the ANSI calls: those entries fail, the
// others are still written, and the run ends with its error count.
TEST(Win32Unpack, PathsPastMaxPathFailCleanly)
{
    PackFixture f;
    std::string deep = "data";
    // Each turn adds 41 characters, and the loop stops once the full folder path has 300 or more,
    // well past MAX_PATH (260). With an out path of 60 characters it starts at 64, reaches 269
    // after five turns and ends at 310 after six. Each part has only 40 characters, so it is the
    // total length that is too long, not a single name.
    while (f.out.size() + deep.size() < 300)
        deep += "\\" + std::string(40, 'd');
    ASSERT_TRUE(WriteAnsiFile(f.archive, CraftArchive({
                                             {deep + "\\far.txt", "far", true},
                                             {"data\\near.txt", "near", true},
                                         })));

    ReportCapture capture;
    int result = f.Unpack();
    EXPECT_NE(capture.log.find("data\\near.txt  .....  ok\r\n"), std::string::npos) << capture.log;
    EXPECT_EQ(ReadAnsiFile(f.out + "\\data\\near.txt"), "near");
    std::string far_line = deep + "\\far.txt  .....  ";
    // The result depends on the host, so both outcomes are accepted, but each must be consistent:
    // a failed run reports exactly one error, and a successful one has really written the file.
    if (result == 0) {
        EXPECT_NE(capture.log.find(far_line + "FAILED\r\n"), std::string::npos) << capture.log;
        EXPECT_NE(capture.log.find("\r\n1 errors found!\r\n"), std::string::npos) << capture.log;
    } else {
        // A host with long paths enabled writes it; then it must be whole.
        EXPECT_NE(capture.log.find(far_line + "ok\r\n"), std::string::npos) << capture.log;
        EXPECT_EQ(ReadAnsiFile("\\\\?\\" + f.out + "\\" + deep + "\\far.txt"), "far");
    }
}

// A 32-bit length would see 1 GiB here and pack the wrong bytes; the file must be refused
// as too large.
TEST(Win32Pack, FilePastFourGigabytesIsRefusedAsTooLarge)
{
    PackFixture f;
    ASSERT_TRUE(MakeAnsiFolders(f.src + "\\data"));
    // The size is 5368709121 bytes; its low 32 bits are 1073741825, which is below the 2 GiB
    // limit. A truncated length would therefore pass the size check, and only a 64-bit one gets
    // the file refused.
    if (!MakeSparseFile(f.src + "\\data\\huge.bin", (4ll << 30) + (1 << 30) + 1))
        GTEST_SKIP() << "the file system cannot hold a 5 GiB file";

    ReportCapture capture;
    EXPECT_EQ(f.Pack("data"), 0);
    // The checks below read only the log, so the huge file can go as soon as packing is over.
    DeleteFileA((f.src + "\\data\\huge.bin").c_str());
    EXPECT_NE(capture.log.find("data\\huge.bin  .....  FAILED\r\n"), std::string::npos) << capture.log;
    EXPECT_NE(capture.log.find("ERROR: too large for a PAK archive (2 GiB at most): data\\huge.bin\r\n"),
              std::string::npos)
        << capture.log;
}

}  // namespace

#endif
