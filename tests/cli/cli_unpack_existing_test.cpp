// An unpack over files that exist: -k fails them by their path below the folder given,
// --skip-old-files keeps them quietly and counts them, a plain unpack counts what it replaced.
#include <gtest/gtest.h>

#include "cli/pak_process.h"
#include "cli/sample_folder.h"
#include "support/test_support.h"

namespace {

class UnpackExistingTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        WriteSampleFolder(dir.Sub("Data"));
        ASSERT_EQ(RunPak({"pack", "Data", "game.pak"}, dir.path).exit_code, 0);
    }

    TempDir dir;
};

TEST_F(UnpackExistingTest, SkipOldFilesKeepsThemAndCountsThemAfterTheStatistics)
{
    WriteBytes(dir.Sub("games/out/data/readme.txt"), "my own edit");
    WriteBytes(dir.Sub("games/out/data/sub/deep/file.txt"), "mine too");
    PakRun run = RunPak({"unpack", "--skip-old-files", "game.pak", "games/out"}, dir.path);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadBytes(dir.Sub("games/out/data/readme.txt")), "my own edit");
    EXPECT_EQ(ReadBytes(dir.Sub("games/out/data/sub/deep/file.txt")), "mine too");
    EXPECT_EQ(ReadBytes(dir.Sub("games/out/data/music/theme.ogg")), SampleContent("Music/Theme.OGG"));
    // The kept files have no line of the log; the count follows the closing line.
    EXPECT_FALSE(Contains(run.out, "readme")) << run.out;
    EXPECT_TRUE(Contains(run.out, "data\\music\\theme.ogg  .....  ok")) << run.out;
    EXPECT_TRUE(EndsWith(run.out, HostLines("Unpack successful!\nskipped: 2 existing files kept as they were\n")))
        << run.out;

    // Quiet drops the count with the log; nothing left to skip counts 0.
    PakRun quiet = RunPak({"unpack", "-q", "--skip-old-files", "game.pak", "games/out"}, dir.path);
    EXPECT_EQ(quiet.exit_code, 0);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    PakRun fresh = RunPak({"unpack", "--skip-old-files", "game.pak", "new"}, dir.path);
    EXPECT_TRUE(EndsWith(fresh.out, HostLines("skipped: 0 existing files kept as they were\n"))) << fresh.out;
    EXPECT_EQ(ListTree(dir.Sub("new")), SampleTreeAfterUnpack());
}

TEST_F(UnpackExistingTest, KeepOldFilesNamesEachPathBelowTheFolderAsGiven)
{
    WriteBytes(dir.Sub("out/data/readme.txt"), "my own edit");
    WriteBytes(dir.Sub("out/data/empty.txt"), "not empty");
    std::string sep = kPakLineEnd[0] == '\r' ? "\\" : "/";
    // A folder given with its separator keeps one.
    PakRun run = RunPak({"unpack", "-k", "game.pak", "./out" + sep}, dir.path);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, HostLines("data\\empty.txt  .....  FAILED\n"
                                 "pak: not replacing existing file './out" + sep + "data" + sep +
                                 "empty.txt': it exists, and existing files are kept\n"
                                 "data\\readme.txt  .....  FAILED\n"
                                 "pak: not replacing existing file './out" + sep + "data" + sep +
                                 "readme.txt': it exists, and existing files are kept\n"
                                 "pak: unpacking archive 'game.pak' into './out" + sep +
                                 "' failed: 2 existing files were kept (-k); --skip-old-files keeps them without "
                                 "failing\n"));
    EXPECT_EQ(ReadBytes(dir.Sub("out/data/empty.txt")), "not empty");
}

TEST_F(UnpackExistingTest, PlainUnpackCountsTheFilesItReplaced)
{
    // Into a new folder nothing is replaced, and nothing is said.
    PakRun first = RunPak({"unpack", "game.pak", "out"}, dir.path);
    EXPECT_EQ(first.exit_code, 0);
    EXPECT_EQ(first.err, "");
    WriteBytes(dir.Sub("out/data/readme.txt"), "my own edit");
    PakRun one = RunPak({"unpack", "game.pak", "out", "data/readme.txt"}, dir.path);
    EXPECT_EQ(one.exit_code, 0);
    EXPECT_EQ(one.err, HostLines("pak: 1 existing files in 'out' were replaced\n"));
    EXPECT_EQ(ReadBytes(dir.Sub("out/data/readme.txt")), SampleContent("ReadMe.TXT"));
    // The count goes to standard error only: the log is the engine's own.
    EXPECT_FALSE(Contains(one.out, "replaced")) << one.out;
    PakRun all = RunPak({"unpack", "game.pak", "out"}, dir.path);
    EXPECT_EQ(all.err, HostLines("pak: 4 existing files in 'out' were replaced\n"));
    // Quiet asks for no word on success.
    PakRun quiet = RunPak({"unpack", "-q", "game.pak", "out"}, dir.path);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
}

// Looking for existing files costs a name of 20,000 folders no more than any other: it
// fails where the host's path limit ends, at once, and the other entries are written.
TEST(UnpackExistingDeepTest, DeepNameCostsNoMoreThanTwoLooks)
{
    TempDir dir;
    std::string deep = "data";
    for (int i = 0; i < 20000; i++)
        deep += "\\d";
    deep += "\\x.txt";
    WriteBytes(dir.Sub("game.pak"), CraftArchive({{"data\\a.txt", "a", false}, {deep, "deep", false}}));
    // The top folder exists, so the deep path itself is looked at.
    for (const std::string option : {"--skip-old-files", "-k", "-j1"}) {
        SCOPED_TRACE(option);
        std::string out = "out" + option;
        MakeFolders(dir.Sub(out + "/data"));
        PakRun run = RunPak({"unpack", "-q", option, "game.pak", out}, dir.path);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(ReadBytes(dir.Sub(out + "/data/a.txt")), "a");
    }
}

}  // namespace
