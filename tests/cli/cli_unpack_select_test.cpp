// What pak unpack takes: folder patterns, the top folder hint, and --keep-old-files.
#include <gtest/gtest.h>

#include "cli/pak_process.h"
#include "cli/sample_folder.h"
#include "support/test_support.h"

namespace {

// Packs a sample folder for each test, then unpacks parts of that archive by running the real pak
// program, and compares its exit code, its messages and the file tree it leaves. SetUp puts
// game.pak in a temporary folder that is also the working folder of the runs, so a relative name
// in the arguments and one given to dir.Sub() mean the same place.
class UnpackSelectTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        WriteSampleFolder(dir.Sub("Data"));
        ASSERT_EQ(RunPak({"pack", "Data", "game.pak"}, dir.path).exit_code, 0);
    }

    TempDir dir;
};

TEST_F(UnpackSelectTest, FolderPatternTakesEverythingUnderIt)
{
    for (const std::string pattern : {"data/sub", "data/sub/", "DATA\\SUB\\", "data/s*"}) {
        SCOPED_TRACE(pattern);
        std::string out = "out-" + std::to_string(pattern.size()) + (pattern[0] == 'D' ? "u" : "l");
        PakRun run = RunPak({"unpack", "game.pak", out, pattern}, dir.path);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(ListTree(dir.Sub(out)),
                  (std::vector<std::string>{"data/", "data/sub/", "data/sub/deep/", "data/sub/deep/file.txt"}));
    }
    // A folder's name is a whole component: data/su is not data/sub.
    PakRun part = RunPak({"unpack", "game.pak", "none", "data/su"}, dir.path);
    EXPECT_EQ(part.exit_code, 1);
}

TEST_F(UnpackSelectTest, PatternMissingTheTopFolderGetsAHint)
{
    // The first pattern would match with data/ in front, so it gets a suggestion; the second gets
    // the plain message. One run reports both.
    PakRun run = RunPak({"unpack", "game.pak", "out", "music/*.ogg", "nothing"}, dir.path);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, HostLines("pak: no entry of archive 'game.pak' matches the pattern 'music/*.ogg'; entry names "
                                 "start with the folder 'data': try 'data/music/*.ogg'\n"
                                 "pak: no entry of archive 'game.pak' matches the pattern 'nothing'\n"));
    EXPECT_FALSE(FolderExists(dir.Sub("out")));
}

TEST_F(UnpackSelectTest, KeepOldFilesFailsEntriesWhoseFileExists)
{
    WriteBytes(dir.Sub("out/data/readme.txt"), "my own edit");
    PakRun run = RunPak({"unpack", "-k", "game.pak", "out"}, dir.path);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(ReadBytes(dir.Sub("out/data/readme.txt")), "my own edit");
    EXPECT_EQ(ReadBytes(dir.Sub("out/data/sub/deep/file.txt")), SampleContent("Sub/Deep/File.txt"));
    EXPECT_EQ(ListTree(dir.Sub("out")), SampleTreeAfterUnpack());
    std::string sep = kPakLineEnd[0] == '\r' ? "\\" : "/";
    std::string kept = "out" + sep + "data" + sep + "readme.txt";
    // A kept file is a failed entry: its line, its reason (its path below the folder as
    // given), and the closing line agree with the exit code.
    EXPECT_EQ(run.err, HostLines("data\\readme.txt  .....  FAILED\n"
                                 "pak: not replacing existing file '" + kept +
                                 "': it exists, and existing files are kept\n"
                                 "pak: unpacking archive 'game.pak' into 'out' failed: 1 existing files were kept "
                                 "(-k); --skip-old-files keeps them without failing\n"));
    EXPECT_EQ(run.out.find("readme"), std::string::npos) << run.out;
    EXPECT_TRUE(EndsWith(run.out, HostLines("\n1 errors found!\n"))) << run.out;
    EXPECT_EQ(run.out.find("successful"), std::string::npos) << run.out;

    // Without -k the file is replaced, and so are the others unpacked before: the count says so.
    PakRun again = RunPak({"unpack", "game.pak", "out"}, dir.path);
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(ReadBytes(dir.Sub("out/data/readme.txt")), SampleContent("ReadMe.TXT"));
    EXPECT_EQ(again.err, HostLines("pak: " + std::to_string(SampleArchiveNames().size()) +
                                   " existing files in 'out' were replaced\n"));
}

}  // namespace
