// Failures through pak: every error on standard error with its file and reason; names escaped on terminals.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "cli/cli_paths.h"
#include "cli/pak_process.h"
#include "cli/sample_folder.h"
#include "engine/platform/file_system.h"
#include "support/file_faults_inject.h"
#include "support/test_support.h"

namespace {

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The FAT offset a header holds (bytes 8 to 11, little-endian).
long long HeaderFatOffset(const std::string& archive)
{
    long long offset = 0;
    for (int i = 11; i >= 8; i--)
        offset = offset * 256 + (unsigned char)archive[(size_t)i];
    return offset;
}

class ErrorTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        WriteSampleFolder(dir.Sub("Data"));
        ASSERT_EQ(RunPak({"pack", "Data", "game.pak"}, dir.path).exit_code, 0);
        good = ReadBytes(dir.Sub("game.pak"));
    }

    TempDir dir;
    std::string good;
};

struct BadArchiveCase {
    std::string label;
    std::function<std::string(const std::string& good)> make;
    std::string engine_line;  // the engine's log line, on standard error
    std::string reason;       // after "pak: cannot read archive 'bad.pak': "
};

// Archives that cannot be read: each command says so in the same words, on standard error.
TEST_F(ErrorTest, ArchivesThatCannotBeReadAreNamedWithTheirReason)
{
    const BadArchiveCase cases[] = {
        {"text file", [](const std::string&) { return std::string("just some notes\n"); }, "ERROR: unknown header.",
         "not a PAK archive (it does not start with \"PAK\")"},
        {"empty file", [](const std::string&) { return std::string(); }, "ERROR: unknown header.",
         "the file is empty (0 bytes), so it holds no PAK archive"},
        {"header cut", [](const std::string& g) { return g.substr(0, 10); }, "ERROR: unknown header.",
         "the archive is cut short (10 bytes; its header alone takes 28)"},
        {"index cut", [](const std::string& g) { return g.substr(0, g.size() - 1); }, "ERROR: broken FAT.",
         "the archive is cut short (" + std::to_string(good.size() - 1) + " bytes; its index ends at byte " +
             std::to_string(good.size()) + ")"},
        {"unfinished pack",
         [](const std::string& g) {
             std::string bytes = g;
             for (int i = 12; i < 16; i++)
                 bytes[i] = 0;  // fat_packed_size 0: the header a pack writes first
             return bytes;
         },
         "ERROR: broken FAT.", "the archive has no index (FAT); the pack that wrote it did not finish"},
        // A whole archive whose header puts the index elsewhere: the header is the fault, and
        // both the file's length and the header's claim are told.
        {"header's index offset flipped",
         [](const std::string& g) {
             std::string bytes = g;
             for (int i = 8; i < 11; i++)
                 bytes[i] ^= 0xFF;
             return bytes;
         },
         "ERROR: broken FAT.",
         "the archive's header looks damaged: it puts the index (FAT) at byte " +
             std::to_string(HeaderFatOffset(good) ^ 0xFFFFFF) + ", to end at byte " +
             std::to_string((long long)(HeaderFatOffset(good) ^ 0xFFFFFF) + (long long)(good.size() - HeaderFatOffset(good))) +
             ", yet the file is " + std::to_string(good.size()) + " bytes long and ends with a sound index at byte " +
             std::to_string(HeaderFatOffset(good)) + " (the file looks whole; its header does not)"},
        {"header's index offset inside the data",
         [](const std::string& g) {
             std::string bytes = g;
             bytes[8] = 28;  // the first entry's data
             bytes[9] = bytes[10] = bytes[11] = 0;
             return bytes;
         },
         "ERROR: broken FAT.",
         "the archive's header looks damaged: it puts the index (FAT) at byte 28, to end at byte " +
             std::to_string(28 + good.size() - HeaderFatOffset(good)) + ", yet the file is " +
             std::to_string(good.size()) + " bytes long and ends with a sound index at byte " +
             std::to_string(HeaderFatOffset(good)) + " (the file looks whole; its header does not)"},
        {"index damaged",
         [](const std::string& g) {
             std::string bytes = g;
             bytes[bytes.size() - 3] ^= 0x55;
             return bytes;
         },
         "ERROR: broken FAT.", "its index (FAT) is damaged"},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"list", "bad.pak"}, {"verify", "bad.pak"}, {"unpack", "bad.pak", "out"}, {"cat", "bad.pak", "*"}};
    for (const BadArchiveCase& bad : cases) {
        WriteBytes(dir.Sub("bad.pak"), bad.make(good));
        for (const std::vector<std::string>& args : commands) {
            PakRun run = RunPak(args, dir.path);
            SCOPED_TRACE(bad.label + ": pak " + args[0]);
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, HostLines(bad.engine_line + "\npak: cannot read archive 'bad.pak': " + bad.reason + "\n"));
            EXPECT_FALSE(FolderExists(dir.Sub("out")));
        }
    }
}

// One rule for every command: the log on standard output, its error lines on standard error.
TEST_F(ErrorTest, EngineErrorLinesGoToStandardErrorInLoudRunsToo)
{
    MakeFolders(dir.Sub("Empty"));
    PakRun pack = RunPak({"pack", "Empty", "e.pak"}, dir.path);
    EXPECT_EQ(pack.exit_code, 1);
    EXPECT_EQ(pack.out, HostLines("Extentions: wav ogg ym jpg png zip \n"));
    EXPECT_EQ(pack.err, HostLines("ERROR: no input files found.\n"
                                  "pak: packing folder 'Empty' into 'e.pak' failed\n"));

    std::vector<CraftRecord> records = {{0, 28, 2, 2, "data\\good.txt"}, {0, 30, 500, 500, "data\\bad.txt"}};
    WriteBytes(dir.Sub("bad.pak"), CraftArchiveFromRecords(records, "ok"));
    PakRun unpack = RunPak({"unpack", "bad.pak", "out"}, dir.path);
    EXPECT_EQ(unpack.exit_code, 1);
    EXPECT_TRUE(Contains(unpack.out, HostLines("data\\good.txt  .....  ok\n"))) << unpack.out;
    EXPECT_TRUE(Contains(unpack.out, HostLines("\n1 errors found!\n"))) << unpack.out;
    EXPECT_FALSE(Contains(unpack.out, "FAILED")) << unpack.out;
    EXPECT_EQ(unpack.err, HostLines("data\\bad.txt  .....  FAILED\n"
                                    "pak: cannot unpack 'data" + std::string(kPakLineEnd[0] == '\r' ? "\\" : "/") +
                                    "bad.txt': data lies outside the archive\n"
                                    "pak: unpacking archive 'bad.pak' into 'out' failed\n"));
}

TEST_F(ErrorTest, OutputFolderThatCannotBeMadeSaysWhy)
{
    WriteBytes(dir.Sub("blocker"), "a file, not a folder");
    PakRun run = RunPak({"unpack", "game.pak", "blocker/out"}, dir.path);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.find("pak: cannot create folder '"), 0u) << run.err;
    EXPECT_TRUE(Contains(run.err, HostLines("blocker': a file of that name is in the way (not a folder)\n")))
        << run.err;
}

// The reason for a folder that cannot be made is its own mkdir's ("Read-only file system",
// "Permission denied"), taken before the look that follows it, which finds nothing there.
TEST(FolderTreeTest, ReasonIsTheFailedMkdirs)
{
    FileFaultScope faults;
    TempDir dir;
    ArmFileFault(kFileOpMkdir, 1, 1);
    ASSERT_EQ(MakeFolder(dir.Sub("probe").c_str()), 0);
    std::string expected = LastSystemError();
    ArmFileFault(kFileOpMkdir, 1, 0);
    std::string failed, reason;
    EXPECT_EQ(MakeFolderTree(ResolvePath(dir.Sub("a/b")), &failed, &reason), 0);
    EXPECT_EQ(failed, ResolvePath(dir.Sub("a")));
    EXPECT_EQ(reason, expected);
}

TEST_F(ErrorTest, ArchiveThatIsAFolderOrMissingFolder)
{
    PakRun into_folder = RunPak({"pack", "Data", "Data"}, dir.path);
    EXPECT_EQ(into_folder.exit_code, 1);
    EXPECT_EQ(into_folder.err, HostLines("pak: cannot create archive 'Data': it is a folder\n"));
    PakRun swapped = RunPak({"pack", "game.pak", "out.pak"}, dir.path);
    EXPECT_EQ(swapped.exit_code, 1);
    EXPECT_EQ(swapped.err,
              HostLines("pak: cannot pack 'game.pak': not a folder (pak pack takes the FOLDER first, then the ARCHIVE)\n"));
    EXPECT_FALSE(FileExists(dir.Sub("out.pak")));
}

#ifdef _WIN32
// The system's own reason (FormatMessageA) follows the folder that could not be made.
TEST_F(ErrorTest, WindowsReasonsComeFromTheSystem)
{
    PakRun run = RunPak({"unpack", "game.pak", "bad<name>"}, dir.path);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    size_t at = run.err.find("bad<name>': ");
    ASSERT_EQ(run.err.find("pak: cannot create folder '"), 0u) << run.err;
    ASSERT_NE(at, std::string::npos) << run.err;
    std::string reason = run.err.substr(at + 12);
    EXPECT_GT(reason.size(), 4u) << run.err;
    EXPECT_EQ(reason.find("system error"), std::string::npos) << run.err;
    EXPECT_EQ(reason.substr(reason.size() - 2), "\r\n");
    EXPECT_EQ(reason.find('\n'), reason.size() - 1) << "one line: " << run.err;
}

// An archive a running game holds open (read access, read sharing only) is refused before
// anything is packed, and keeps its bytes.
TEST_F(ErrorTest, ArchiveHeldByAnotherProgramIsRefusedAtOnce)
{
    WriteBytes(dir.Sub("Data/more.txt"), "one more file");
    HANDLE held = CreateFileA(dir.Sub("game.pak").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    PakRun run = RunPak({"pack", "Data", "game.pak"}, dir.path);
    CloseHandle(held);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out.find("  .....  "), std::string::npos) << run.out;
    EXPECT_TRUE(Contains(run.err, HostLines("game.pak': used by another process\nERROR: can't create output file.\n")))
        << run.err;
    EXPECT_EQ(ReadBytes(dir.Sub("game.pak")), good);
    EXPECT_EQ(ListTree(dir.path).size(), ListTree(dir.Sub("Data")).size() + 2);  // Data/ and game.pak only
}
#endif

#ifndef _WIN32
// A name with an escape sequence and a line break: shown escaped on a terminal, byte for byte elsewhere.
TEST(TerminalNamesTest, ControlBytesInNamesAreEscapedOnlyOnTerminals)
{
    TempDir dir;
    std::string evil = "data\\\x1b[2Jred\nERROR: forged\x07.txt";
    WriteBytes(dir.Sub("game.pak"), CraftArchive({{evil, "x", false}}));
    std::string screen;
    PakRun shown = RunPakWithTerminalOutput({"list", "--names", "game.pak"}, dir.path, &screen);
    EXPECT_EQ(shown.exit_code, 0);
    EXPECT_EQ(screen, "data\\\\033[2Jred\\012ERROR: forged\\007.txt\r\n");

    PakRun piped = RunPak({"list", "--names", "game.pak"}, dir.path);
    EXPECT_EQ(piped.out, evil + "\n");

    // The engine's log lines and pak's messages are escaped the same way.
    PakRun unpack = RunPakWithTerminalOutput({"unpack", "game.pak", "out", "nothing\x1b[A"}, dir.path, &screen);
    EXPECT_EQ(unpack.exit_code, 1);
    EXPECT_EQ(screen, "pak: no entry of archive 'game.pak' matches the pattern 'nothing\\033[A'\r\n");
}
#endif

}  // namespace
