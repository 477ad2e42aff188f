// pak pack and pak unpack: round trips, path resolution, compression lists, patterns, quiet runs.
#include <gtest/gtest.h>

#include "cli/pak_process.h"
#include "cli/sample_folder.h"
#include "support/test_support.h"

namespace {

// The sample folder as dir/Game/Data.
class PackUnpackTest : public ::testing::Test {
  protected:
    // gtest builds a new fixture and calls this before each test body, so a test packs a folder
    // that no earlier test has touched. Game sits between dir and Data so that a run from Game can
    // name its archive ../game.pak and have it land directly in dir.
    void SetUp() override { WriteSampleFolder(dir.Sub("Game/Data")); }

    TempDir dir;
};

TEST_F(PackUnpackTest, RoundTripRestoresTheTreeWithLowerCasedNames)
{
    // Both arguments are taken from the working folder dir/Game: Data is dir/Game/Data, and
    // ../game.pak is dir/game.pak, the file read back below.
    PakRun pack = RunPak({"pack", "Data", "../game.pak"}, dir.Sub("Game"));
    // An ASSERT ends the test here on failure; the later steps need the archive, and the error
    // text of the run is printed with the failure.
    ASSERT_EQ(pack.exit_code, 0) << pack.err;
    EXPECT_EQ(pack.err, "");
    // Only the engine's log: no preamble before the extension list.
    EXPECT_EQ(pack.out.find(HostLines("Extentions: wav ogg ym jpg png zip \n\n")), 0u) << pack.out;
    // The log shows the entry's name as the archive holds it, in lower case and with backslashes,
    // although the file on disk is Sub/Deep/File.txt.
    EXPECT_TRUE(Contains(pack.out, HostLines("\ndata\\sub\\deep\\file.txt  .....  ok "))) << pack.out;
    EXPECT_TRUE(EndsWith(pack.out, HostLines("\nPack successful!\n"))) << pack.out;
    // Both lists are compared in sorted form, so the order of entries inside the archive is left
    // open here.
    EXPECT_EQ(Sorted(ArchiveNames(ReadBytes(dir.Sub("game.pak")))), SampleArchiveNames());

    // None of the three target levels exists yet, so this also checks that unpack creates the
    // whole chain of folders.
    PakRun unpack = RunPak({"unpack", "game.pak", "restored/deep/er"}, dir.path);
    ASSERT_EQ(unpack.exit_code, 0) << unpack.err;
    EXPECT_EQ(unpack.err, "");
    EXPECT_TRUE(Contains(unpack.out, HostLines("\ndata\\readme.txt  .....  ok\n"))) << unpack.out;
    // The empty file counts towards the 4 files though it adds no bytes to the size. 1310 bytes
    // are about 0.001 MB, which two decimals show as 0.00.
    EXPECT_TRUE(EndsWith(unpack.out, HostLines("\ndone: 4 files.\nsize: 1310 (0.00MB) written.\n\nUnpack successful!\n")))
        << unpack.out;
    std::string restored = dir.Sub("restored/deep/er");
    // Comparing the whole tree catches surplus files as well as missing ones. The content checks
    // that follow take the sample by its original spelling and the restored file by its
    // lower-cased one.
    EXPECT_EQ(ListTree(restored), SampleTreeAfterUnpack());
    EXPECT_EQ(ReadBytes(restored + "/data/readme.txt"), SampleContent("ReadMe.TXT"));
    EXPECT_EQ(ReadBytes(restored + "/data/music/theme.ogg"), SampleContent("Music/Theme.OGG"));
    EXPECT_EQ(ReadBytes(restored + "/data/sub/deep/file.txt"), SampleContent("Sub/Deep/File.txt"));
    EXPECT_EQ(ReadBytes(restored + "/data/empty.txt"), "");
}

// Works on the raw bytes of the log rather than through HostLines, because the line ends
// themselves are under test.
TEST_F(PackUnpackTest, LogLinesEndTheHostWay)
{
    PakRun pack = RunPak({"pack", "Data", "../game.pak"}, dir.Sub("Game"));
    ASSERT_EQ(pack.exit_code, 0) << pack.err;
    // Held as a std::string so that the comparison in the loop is by content.
    std::string line_end = kPakLineEnd;
    size_t lines = 0;
    // The step at++ moves past the newline just found, so the same one is not found again. With
    // "a\n\n" the hits are 1 and 2, and the search from 3, the end of the text, gives npos.
    for (size_t at = 0; (at = pack.out.find('\n', at)) != std::string::npos; at++) {
        lines++;
        // A newline may be the very first byte; without the test for at > 0 the unsigned index at
        // - 1 would wrap round.
        bool crlf = at > 0 && pack.out[at - 1] == '\r';
        // Comparing two truth values checks both directions: a carriage return must be there on a
        // CRLF host and must be absent on an LF host.
        EXPECT_EQ(crlf, line_end == "\r\n") << "line " << lines;
    }
    // Catches a line end converted twice. In "\r\r\n" the newline still follows a carriage return,
    // so the loop alone would accept it.
    EXPECT_EQ(pack.out.find("\r\r"), std::string::npos);
    // Keeps the test from passing on an empty or cut log, for which the loop would have little or
    // nothing to check.
    EXPECT_GT(lines, 8u);
}

TEST_F(PackUnpackTest, RelativePathsAreTakenFromTheUsersCurrentDirectory)
{
    // Against FOLDER's parent the archive would land in dir's parent instead.
    PakRun pack = RunPak({"pack", "..", "../../out.pak"}, dir.Sub("Game/Data/Sub"));
    ASSERT_EQ(pack.exit_code, 0) << pack.err;
    // From Game/Data/Sub, the folder .. is Game/Data and ../../out.pak is Game/out.pak. The test
    // stops here if the file is elsewhere, since the unpack below reads it from that place.
    ASSERT_TRUE(FileExists(dir.Sub("Game/out.pak")));

    PakRun unpack = RunPak({"unpack", "Game/out.pak", "x/y"}, dir.path);
    ASSERT_EQ(unpack.exit_code, 0) << unpack.err;
    EXPECT_EQ(ListTree(dir.Sub("x/y")), SampleTreeAfterUnpack());
}

struct FolderCase {
    std::string cwd;     // relative to the test folder
    std::string folder;  // FOLDER as typed
};

// Takes the sample folder from PackUnpackTest and the case from WithParamInterface. SetUp runs
// again for each case, so the cases share no files.
class FolderResolutionTest : public PackUnpackTest, public ::testing::WithParamInterface<FolderCase> {};

// However FOLDER is spelled, its own name starts every entry name.
TEST_P(FolderResolutionTest, EntryNamesStartWithTheFoldersOwnName)
{
    // An empty cwd stands for the test folder itself.
    std::string cwd = GetParam().cwd.empty() ? dir.path : dir.Sub(GetParam().cwd);
    // The archive goes through dir.Sub, so it is the same file whichever working folder the case
    // uses; the case varies nothing but the way FOLDER is found.
    PakRun pack = RunPak({"pack", GetParam().folder, dir.Sub("out.pak")}, cwd);
    ASSERT_EQ(pack.exit_code, 0) << pack.err;
    EXPECT_EQ(Sorted(ArchiveNames(ReadBytes(dir.Sub("out.pak")))), SampleArchiveNames());
}

// Each pair leads to Game/Data. For example, ../Data/Sub/.. typed in Game/Data climbs to Game,
// goes down to Data and Sub, and steps back to Data. Spellings such as "." and ".." do not contain
// the folder's name at all, so pack has to resolve the path before it can start entry names with
// data.
INSTANTIATE_TEST_SUITE_P(Spellings, FolderResolutionTest,
                         ::testing::Values(FolderCase{"Game", "Data"}, FolderCase{"Game", "Data/"},
                                           FolderCase{"Game", "Data//"}, FolderCase{"Game", "./Data/."},
                                           FolderCase{"Game/Data", "."}, FolderCase{"Game/Data/Sub", ".."},
                                           FolderCase{"Game/Data/Sub", "../"},
                                           FolderCase{"Game/Data/Sub/Deep", "../.."},
                                           FolderCase{"Game/Data", "../Data/Sub/.."}, FolderCase{"", "Game/Data"}));

// The reverse of the spellings above: here FOLDER is the full path and the archive is relative to
// the working folder.
TEST_F(PackUnpackTest, AbsoluteFolder)
{
    PakRun pack = RunPak({"pack", dir.Sub("Game/Data"), "out.pak"}, dir.path);
    ASSERT_EQ(pack.exit_code, 0) << pack.err;
    EXPECT_EQ(Sorted(ArchiveNames(ReadBytes(dir.Sub("out.pak")))), SampleArchiveNames());
}

// One command line's options with the results expected for two sample files, one .txt and one
// .ogg.
struct NoCompressCase {
    std::vector<std::string> options;
    std::string log_line;  // the first log line
    // In the cases below, 0 goes with a file whose extension is on the list, which is stored, and
    // 1 with a file whose extension is not.
    uint32_t readme_flags;
    uint32_t theme_flags;
};

class NoCompressTest : public PackUnpackTest, public ::testing::WithParamInterface<NoCompressCase> {};

TEST_P(NoCompressTest, ListDecidesWhichFilesAreStored)
{
    std::vector<std::string> args = {"pack"};
    // The options go between the command and the two paths, and may be one argument, two or none.
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    args.push_back("Data");
    args.push_back("../out.pak");
    PakRun pack = RunPak(args, dir.Sub("Game"));
    ASSERT_EQ(pack.exit_code, 0) << pack.err;
    // Cuts the log after its first newline, so a carriage return before it is compared too. If the
    // log has no newline, npos + 1 wraps to 0, the cut is empty and the check fails cleanly.
    EXPECT_EQ(pack.out.substr(0, pack.out.find('\n') + 1), HostLines(GetParam().log_line + "\n"));
    ArchiveView view = ReadArchive(ReadBytes(dir.Sub("out.pak")));
    // Records are picked by name because their position in the archive is not fixed by this test.
    for (const CraftRecord& record : view.records) {
        if (record.name == "data\\readme.txt") {
            EXPECT_EQ(record.flags, GetParam().readme_flags);
        }
        if (record.name == "data\\music\\theme.ogg") {
            EXPECT_EQ(record.flags, GetParam().theme_flags);
        }
    }
}

// A given list replaces the default one: with -nzip the .ogg file gets flag 1, though ogg is in
// the default list. An empty list, in either spelling, stores neither file. Letter case does not
// matter, as OGG covers theme.ogg, while the log repeats the list as typed.
INSTANTIATE_TEST_SUITE_P(
    Lists, NoCompressTest,
    ::testing::Values(NoCompressCase{{}, "Extentions: wav ogg ym jpg png zip ", 1, 0},
                      NoCompressCase{{"-n", ""}, "Extentions: ", 1, 1},
                      NoCompressCase{{"--no-compress="}, "Extentions: ", 1, 1},
                      NoCompressCase{{"--no-compress", "txt OGG"}, "Extentions: txt OGG ", 0, 0},
                      NoCompressCase{{"-nzip"}, "Extentions: zip ", 1, 1}));

// Compares whole archives byte for byte, so the order of entries and their compressed data must
// not depend on which thread finishes first. The logs must match as well, which also means that
// they cannot contain the archive's name.
TEST_F(PackUnpackTest, ThreadCountChangesNeitherArchiveNorLog)
{
    PakRun one = RunPak({"pack", "-j", "1", "Data", "../one.pak"}, dir.Sub("Game"));
    PakRun two = RunPak({"pack", "--threads=2", "Data", "../two.pak"}, dir.Sub("Game"));
    ASSERT_EQ(one.exit_code, 0) << one.err;
    ASSERT_EQ(two.exit_code, 0) << two.err;
    EXPECT_EQ(ReadBytes(dir.Sub("one.pak")), ReadBytes(dir.Sub("two.pak")));
    EXPECT_EQ(one.out, two.out);

    PakRun unpack = RunPak({"unpack", "-j1", "one.pak", "out"}, dir.path);
    ASSERT_EQ(unpack.exit_code, 0) << unpack.err;
    EXPECT_EQ(ListTree(dir.Sub("out")), SampleTreeAfterUnpack());
}

TEST_F(PackUnpackTest, QuietRunsPrintNothing)
{
    PakRun pack = RunPak({"pack", "-q", "Data", "../game.pak"}, dir.Sub("Game"));
    EXPECT_EQ(pack.exit_code, 0);
    EXPECT_EQ(pack.out, "");
    EXPECT_EQ(pack.err, "");
    // The option stands between the two paths here, so options must be accepted after the first
    // path too.
    PakRun unpack = RunPak({"unpack", "game.pak", "--quiet", "out"}, dir.path);
    EXPECT_EQ(unpack.exit_code, 0);
    EXPECT_EQ(unpack.out, "");
    EXPECT_EQ(unpack.err, "");
    // With nothing printed, the tree is the evidence that both runs did their work.
    EXPECT_EQ(ListTree(dir.Sub("out")), SampleTreeAfterUnpack());
}

TEST_F(PackUnpackTest, QuietFailuresStillSayWhatFailed)
{
    // The folder has to exist; a missing one would be refused earlier with a different message and
    // without the engine's line.
    MakeFolders(dir.Sub("Game/Empty"));
    PakRun pack = RunPak({"pack", "-q", "Empty", "../e.pak"}, dir.Sub("Game"));
    EXPECT_EQ(pack.exit_code, 1);
    EXPECT_EQ(pack.out, "");
    EXPECT_EQ(pack.err, HostLines("ERROR: no input files found.\n"
                                  "pak: packing folder 'Empty' into '../e.pak' failed\n"));

    // The second entry's data runs past the end of the archive.
    std::vector<CraftRecord> records = {{0, 28, 2, 2, "data\\good.txt"}, {0, 30, 500, 500, "data\\bad.txt"}};
    // The data given to the archive is the two bytes "ok", enough for good.txt, while bad.txt
    // claims 500 bytes.
    WriteBytes(dir.Sub("bad.pak"), CraftArchiveFromRecords(records, "ok"));
    PakRun unpack = RunPak({"unpack", "-q", "bad.pak", "out"}, dir.path);
    EXPECT_EQ(unpack.exit_code, 1);
    EXPECT_EQ(unpack.out, "");
    // The first line shows the entry's name with the archive's backslash; the message after it
    // shows a path with the host's separator, chosen by whether host lines start with a carriage
    // return. The std::string in the middle is what lets + join the literals.
    EXPECT_EQ(unpack.err, HostLines("data\\bad.txt  .....  FAILED\n"
                                    "pak: cannot unpack 'data" + std::string(kPakLineEnd[0] == '\r' ? "\\" : "/") +
                                    "bad.txt': data lies outside the archive\n"
                                    "pak: unpacking archive 'bad.pak' into 'out' failed\n"));
    // A bad entry makes the run fail but does not take back the good entry written before it.
    EXPECT_EQ(ReadBytes(dir.Sub("out/data/good.txt")), "ok");
}

TEST_F(PackUnpackTest, ProgressBarGoesToStandardErrorAndIsCleared)
{
    // Two runs that differ in the bar setting and the archive name: the first gives the log to
    // compare with and shows that never leaves standard error empty.
    PakRun quiet_bar = RunPak({"pack", "--progress=never", "Data", "../a.pak"}, dir.Sub("Game"));
    PakRun bar = RunPak({"pack", "--progress", "always", "Data", "../b.pak"}, dir.Sub("Game"));
    ASSERT_EQ(bar.exit_code, 0);
    EXPECT_EQ(quiet_bar.err, "");
    EXPECT_EQ(bar.out, quiet_bar.out);
    EXPECT_TRUE(Contains(bar.err, " 4/4 100%")) << bar.err;
    // The last thing on the line is the erasure: a carriage return, blanks, a carriage return.
    ASSERT_TRUE(EndsWith(bar.err, "\r")) << bar.err;
    // Starts at the last byte but one, so the closing carriage return is skipped and the one
    // before the blanks is found.
    size_t start = bar.err.rfind('\r', bar.err.size() - 2);
    ASSERT_NE(start, std::string::npos);
    // Takes what lies between the two carriage returns. For "x\r   \r" the size is 6 and start is
    // 1, so the cut begins at 2 and is 6 - 1 - 2 = 3 long: the three blanks.
    EXPECT_EQ(bar.err.substr(start + 1, bar.err.size() - start - 2).find_first_not_of(' '), std::string::npos);
}

struct FailureCase {
    std::vector<std::string> args;
    int exit_code;
    std::string err;           // standard error, exactly (host line ends); "*" first: its last lines
    std::string out_contains;  // a line the engine logs ("" when standard output stays empty)
};

class FailureTest : public PackUnpackTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, SaysWhatFailedOnWhichFile)
{
    // A plain file for the cases that put one where a folder is expected, either as FOLDER or as
    // the archive's parent.
    WriteBytes(dir.Sub("notes.txt"), "not an archive at all");
    PakRun run = RunPak(GetParam().args, dir.path);
    EXPECT_EQ(run.exit_code, GetParam().exit_code);
    const std::string& err = GetParam().err;
    if (!err.empty() && err[0] == '*') {
        EXPECT_TRUE(EndsWith(run.err, HostLines(err.substr(1)))) << run.err;
    } else {
        EXPECT_EQ(run.err, HostLines(err));
    }
    if (GetParam().out_contains.empty()) {
        EXPECT_EQ(run.out, "");
    } else {
        EXPECT_TRUE(Contains(run.out, HostLines(GetParam().out_contains))) << run.out;
    }
    // No output folder is made for an archive that cannot be read.
    EXPECT_FALSE(FolderExists(dir.Sub("out")));
}

// out_contains is empty in these cases, so standard output must stay empty. The archive path
// Game/Data is a folder because SetUp made it. The case with out/no/such/folder also relies on the
// final check of the test: pack must not create missing parents of the archive.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailureTest,
    ::testing::Values(
        FailureCase{{"pack", "Game/Nope", "a.pak"}, 1, "pak: cannot pack 'Game/Nope': no such folder\n", ""},
        // A file is told apart from a missing folder: usually the arguments were swapped.
        FailureCase{{"pack", "notes.txt", "a.pak"},
                    1,
                    "pak: cannot pack 'notes.txt': not a folder (pak pack takes the FOLDER first, then the ARCHIVE)\n",
                    ""},
        FailureCase{{"pack", "Game", "Game/Data"}, 1, "pak: cannot create archive 'Game/Data': it is a folder\n", ""},
        FailureCase{{"pack", "Game/Data", "notes.txt/a.pak"},
                    1,
                    "pak: cannot create archive 'notes.txt/a.pak': 'notes.txt' is not a folder\n",
                    ""},
        FailureCase{{"pack", "Game/Data", "out/no/such/folder/a.pak"},
                    1,
                    "pak: cannot create archive 'out/no/such/folder/a.pak': its folder 'out/no/such/folder' does not "
                    "exist\n",
                    ""},
        FailureCase{{"unpack", "missing.pak", "out"},
                    1,
                    "pak: cannot open archive 'missing.pak': No such file or directory\n",
                    ""},
        FailureCase{{"unpack", "Game", "out"}, 1, "pak: cannot open archive 'Game': it is a folder\n", ""},
        FailureCase{{"list", "missing.pak"}, 1, "pak: cannot open archive 'missing.pak': No such file or directory\n",
                    ""},
        FailureCase{{"verify", "missing.pak"},
                    1,
                    "pak: cannot open archive 'missing.pak': No such file or directory\n",
                    ""}));

// Here the file opens but its content is wrong, so the engine's own ERROR line comes first and
// pak's line, with the file and the reason, follows it.
TEST_F(PackUnpackTest, UnpackOfSomethingElseFailsWithTheEnginesLine)
{
    WriteBytes(dir.Sub("notes.txt"), "not an archive at all");
    PakRun run = RunPak({"unpack", "notes.txt", "out"}, dir.path);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, HostLines("ERROR: unknown header.\n"
                                 "pak: cannot read archive 'notes.txt': not a PAK archive (it does not start with \"PAK\")\n"));
    EXPECT_FALSE(FolderExists(dir.Sub("out")));
}

struct PatternCase {
    std::vector<std::string> patterns;
    // Folders end in '/', which is how the test tells them from files when it counts.
    std::vector<std::string> tree;  // what the unpack leaves
};

class PatternTest : public PackUnpackTest, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(PatternTest, OnlyMatchingEntriesAreWrittenAndLogged)
{
    ASSERT_EQ(RunPak({"pack", "Game/Data", "game.pak"}, dir.path).exit_code, 0);
    std::vector<std::string> args = {"unpack", "game.pak", "out"};
    // Patterns are the arguments after the archive and the target folder.
    args.insert(args.end(), GetParam().patterns.begin(), GetParam().patterns.end());
    PakRun run = RunPak(args, dir.path);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(ListTree(dir.Sub("out")), GetParam().tree);
    // Counts the expected files by adding 1 for each item without a closing '/'. The tree data/,
    // data/sub/, data/sub/deep/, data/sub/deep/file.txt gives 1.
    size_t files = 0;
    for (const std::string& item : GetParam().tree)
        files += item.back() != '/';
    size_t logged = 0;
    for (size_t at = 0; (at = run.out.find("  .....  ok", at)) != std::string::npos; at++)
        logged++;
    // Equal counts mean that skipped entries leave no line in the log.
    EXPECT_EQ(logged, files) << run.out;
    EXPECT_TRUE(Contains(run.out, HostLines("\ndone: " + std::to_string(files) + " files.\n"))) << run.out;
}

// A * also matches across separators, as data\sub\* reaches the file in deep. Letter case and the
// kind of slash do not matter. Each ? takes exactly one character: six of them fit readme but not
// the five letters of empty. With several patterns, an entry is written if one of them matches.
INSTANTIATE_TEST_SUITE_P(
    Patterns, PatternTest,
    ::testing::Values(
        PatternCase{{"data\\sub\\*"}, {"data/", "data/sub/", "data/sub/deep/", "data/sub/deep/file.txt"}},
        PatternCase{{"DATA/README.TXT"}, {"data/", "data/readme.txt"}},
        PatternCase{{"*.txt"},
                    {"data/", "data/empty.txt", "data/readme.txt", "data/sub/", "data/sub/deep/",
                     "data/sub/deep/file.txt"}},
        PatternCase{{"data\\??????.txt"}, {"data/", "data/readme.txt"}},
        PatternCase{{"*THEME*", "data\\empty.txt"}, {"data/", "data/empty.txt", "data/music/", "data/music/theme.ogg"}}));

TEST_F(PackUnpackTest, PatternThatMatchesNothingStopsTheUnpack)
{
    ASSERT_EQ(RunPak({"pack", "Game/Data", "game.pak"}, dir.path).exit_code, 0);
    // The first pattern matches entries, yet nothing may be written, because the other two match
    // none. data? fails since it must cover a whole name of five characters. Each failing pattern
    // gets its own line, in the order typed.
    PakRun run = RunPak({"unpack", "game.pak", "out", "data\\*", "nothing*", "data?"}, dir.path);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, HostLines("pak: no entry of archive 'game.pak' matches the pattern 'nothing*'\n"
                                 "pak: no entry of archive 'game.pak' matches the pattern 'data?'\n"));
    EXPECT_FALSE(FolderExists(dir.Sub("out")));
}

}  // namespace
