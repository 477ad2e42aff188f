// Messages that tell a user what they likely meant: the top folder a pattern or an exclude
// left out, a tree compared under another folder's name, letters beyond ASCII typed in the
// other case; and what add, delete and verify name.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdio>

#include "cli/pak_process.h"
#include "cli/sample_folder.h"
#include "support/test_support.h"

namespace {

class HintTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        WriteSampleFolder(dir.Sub("Data"));
        ASSERT_EQ(RunPak({"pack", "Data", "game.pak"}, dir.path).exit_code, 0);
    }

    TempDir dir;
};

TEST_F(HintTest, PatternsWithoutTheTopFolderGetItInEveryCommand)
{
    const std::vector<std::vector<std::string>> commands = {
        {"unpack", "game.pak", "out", "sub/deep"}, {"list", "game.pak", "sub/deep"}, {"delete", "game.pak", "sub/deep"}};
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        PakRun run = RunPak(args, dir.path);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, HostLines("pak: no entry of archive 'game.pak' matches the pattern 'sub/deep'; entry names "
                                     "start with the folder 'data': try 'data/sub/deep'\n"));
    }
    PakRun cat = RunPak({"cat", "game.pak", "readme.txt"}, dir.path);
    EXPECT_EQ(cat.exit_code, 1);
    EXPECT_EQ(cat.out, "");
    EXPECT_EQ(cat.err, HostLines("pak: no entry of archive 'game.pak' matches 'readme.txt'; entry names start with the "
                                 "folder 'data': try 'data/readme.txt'\n"));
}

TEST_F(HintTest, ExcludeThatMissesTheTopFolderGetsTheHint)
{
    // In a pack, its dry run and diff alike; a pattern that would take nothing anyway gets none.
    const std::string hint = "pak: warning: the exclude pattern 'Sub/*' matches no file; entry names start with the "
                             "folder 'data': try 'data/Sub/*'\n";
    const std::string plain = "pak: warning: the exclude pattern 'nowhere/*' matches no file\n";
    PakRun pack = RunPak({"pack", "--exclude", "Sub/*", "--exclude", "nowhere/*", "Data", "x.pak"}, dir.path);
    EXPECT_EQ(pack.exit_code, 0) << pack.err;
    EXPECT_EQ(pack.err, HostLines(hint + plain));
    PakRun dry = RunPak({"pack", "--dry-run", "--exclude", "Sub/*", "--exclude", "nowhere/*", "Data", "x.pak"}, dir.path);
    EXPECT_EQ(dry.err, HostLines(hint + plain));
    PakRun diff = RunPak({"diff", "--exclude", "Sub/*", "--exclude", "nowhere/*", "game.pak", "Data"}, dir.path);
    EXPECT_EQ(diff.exit_code, 0);
    EXPECT_EQ(diff.err, HostLines(hint + plain));
    // The pattern with its folder does what was meant.
    PakRun meant = RunPak({"pack", "--exclude", "data/Sub/*", "Data", "y.pak"}, dir.path);
    EXPECT_EQ(meant.err, "");
    EXPECT_FALSE(Contains(ReadBytes(dir.Sub("y.pak")), "file.txt"));
}

TEST_F(HintTest, DiffWithTheSameTreeUnderAnotherNameSaysOnlyTheTopFolderDiffers)
{
    WriteSampleFolder(dir.Sub("Data2"));
    PakRun run = RunPak({"diff", "game.pak", "Data2"}, dir.path);
    EXPECT_EQ(run.exit_code, 1);
    // The lines stay what they are; the hint follows on standard error.
    EXPECT_TRUE(Contains(run.out, HostLines("- data\\readme.txt\n"))) << run.out;
    EXPECT_TRUE(Contains(run.out, HostLines("+ data2\\readme.txt\n"))) << run.out;
    EXPECT_EQ(run.err, HostLines("pak: only the top folder differs: the entries of archive 'game.pak' start with "
                                 "'data', a pack of folder 'Data2' would start them with 'data2' (a pack names its "
                                 "entries after the folder); below it the names are the same: compare with a folder "
                                 "named 'data' to compare the files\n"));
    // A real difference below the top folder draws no such hint.
    WriteBytes(dir.Sub("Data2/Extra.txt"), "more");
    EXPECT_EQ(RunPak({"diff", "game.pak", "Data2"}, dir.path).err, "");
}

TEST_F(HintTest, AddAsTakesAnyReadableFile)
{
    WriteBytes(dir.Sub("elsewhere/notes.txt"), "for players");
    WriteBytes(dir.Sub("Data/Readme2.txt"), "x");
    // A path with '..', and an absolute one: with --as neither names the entry.
    PakRun up = RunPak({"add", "--as", "data/readme2.txt", "game.pak", "Data/../elsewhere/notes.txt"}, dir.path);
    EXPECT_EQ(up.exit_code, 0) << up.err;
    PakRun absolute = RunPak({"add", "--as", "data/sub/notes.txt", "game.pak", dir.Sub("elsewhere/notes.txt")}, dir.path);
    EXPECT_EQ(absolute.exit_code, 0) << absolute.err;
    EXPECT_EQ(RunPak({"cat", "game.pak", "data/readme2.txt"}, dir.path).out, "for players");
    EXPECT_EQ(RunPak({"cat", "game.pak", "data/sub/notes.txt"}, dir.path).out, "for players");
    // Without --as such a path names no entry, and the message says what does.
    PakRun plain = RunPak({"add", "game.pak", "Data/../elsewhere/notes.txt"}, dir.path);
    EXPECT_EQ(plain.exit_code, 1);
    EXPECT_TRUE(Contains(plain.err, "--as NAME adds a single file under a name of its own")) << plain.err;
    PakRun missing = RunPak({"add", "--as", "data/x.txt", "game.pak", "../none.txt"}, dir.path);
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err, HostLines("pak: cannot add '../none.txt': no such file\n"));
}

TEST_F(HintTest, DeleteNamesTheEntriesItDeletedAfterTheLog)
{
    PakRun run = RunPak({"delete", "game.pak", "data/sub", "*.ogg"}, dir.path);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(EndsWith(run.out, HostLines("\nPack successful!\ndeleted  data\\music\\theme.ogg\n"
                                            "deleted  data\\sub\\deep\\file.txt\n")))
        << run.out;
    EXPECT_EQ(RunPak({"delete", "-q", "game.pak", "data/empty.txt"}, dir.path).out, "");
}

TEST_F(HintTest, VerifyOfSeveralArchivesNamesEach)
{
    ASSERT_EQ(RunPak({"pack", "Data", "second.pak"}, dir.path).exit_code, 0);
    PakRun run = RunPak({"verify", "game.pak", "second.pak"}, dir.path);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    size_t first = run.out.find(HostLines("Verify successful!\narchive 'game.pak' passed verification\n"));
    size_t second = run.out.find(HostLines("Verify successful!\narchive 'second.pak' passed verification\n"));
    EXPECT_NE(first, std::string::npos) << run.out;
    EXPECT_NE(second, std::string::npos) << run.out;
    EXPECT_LT(first, second);
    // One archive is named by the command line already.
    EXPECT_FALSE(Contains(RunPak({"verify", "game.pak"}, dir.path).out, "passed verification"));
}

// Names are cp1251 in the archive; a pattern's Cyrillic letters must be in the archive's
// case. On POSIX names and patterns are typed in UTF-8; on Windows in the system's code
// page, 1251 on a Russian system (and under the tests' Wine).
TEST(CodepageCaseHintTest, PatternThatDiffersOnlyInTheCaseOfCyrillicLettersSaysSo)
{
    TempDir dir;
#ifdef _WIN32
    const std::string levels = "\xd3\xf0\xee\xe2\xed\xe8";  // Уровни
    const std::string lower = "\xf3\xf0\xee\xe2\xed\xe8";   // уровни
    std::vector<PakEnv> env;
    if (GetACP() != 1251)
        GTEST_SKIP() << "the system's code page is not 1251";
#else
    const std::string levels = "\xd0\xa3\xd1\x80\xd0\xbe\xd0\xb2\xd0\xbd\xd0\xb8";  // Уровни
    const std::string lower = "\xd1\x83\xd1\x80\xd0\xbe\xd0\xb2\xd0\xbd\xd0\xb8";   // уровни
    std::vector<PakEnv> env = {{"LC_ALL", "C.UTF-8"}};
#endif
#ifdef _WIN32
    // By the ANSI bytes, as pak names files (std::filesystem would convert them its own way).
    std::string folder = dir.path + "\\ru";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((folder + "\\" + levels).c_str(), nullptr));
    FILE* file = fopen((folder + "\\" + levels + "\\one.txt").c_str(), "wb");
    ASSERT_TRUE(file != nullptr);
    fputs("1", file);
    fclose(file);
#else
    WriteBytes(dir.Sub("ru/" + levels + "/one.txt"), "1");
#endif
    PakRun pack = RunPak({"pack", "ru", "ru.pak"}, dir.path, env);
    ASSERT_EQ(pack.exit_code, 0) << pack.err;
    const std::string tail =
        " would match 'ru\\" + levels + "\\one.txt' but for the case of letters beyond ASCII, which a pattern must "
        "give as the archive holds them\n";
    PakRun cat = RunPak({"cat", "ru.pak", "ru/" + lower + "/*"}, dir.path, env);
    EXPECT_EQ(cat.exit_code, 1);
    EXPECT_EQ(cat.err, HostLines("pak: no entry of archive 'ru.pak' matches 'ru/" + lower + "/*'; it" + tail));
    PakRun list = RunPak({"list", "--names", "ru.pak", lower + "/one.txt"}, dir.path, env);
    EXPECT_EQ(list.err, HostLines("pak: no entry of archive 'ru.pak' matches the pattern '" + lower +
                                  "/one.txt'; entry names start with the folder 'ru', and with it in front it" + tail));
    PakRun exclude = RunPak({"pack", "--exclude", lower, "ru", "x.pak"}, dir.path, env);
    EXPECT_EQ(exclude.err, HostLines("pak: warning: the exclude pattern '" + lower + "' matches no file; it" + tail));
    // In the archive's case it matches.
    EXPECT_EQ(RunPak({"cat", "ru.pak", "ru/" + levels + "/*"}, dir.path, env).out, "1");
#ifndef _WIN32
    // Names kept as their UTF-8 bytes are not folded.
    PakRun raw = RunPak({"cat", "--name-codepage", "raw", "ru.pak", "ru/" + lower + "/*"}, dir.path, env);
    EXPECT_EQ(raw.err, "pak: no entry of archive 'ru.pak' matches 'ru/" + lower + "/*'\n");
#endif
}

}  // namespace
