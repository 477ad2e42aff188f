// What pak pack takes: exclude patterns and files, the dry run, and -n in the forms people type.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "cli/pak_process.h"
#include "cli/sample_folder.h"
#include "support/test_support.h"

namespace {

// A game folder with the usual clutter around the real data.
void WriteClutteredFolder(const std::string& folder)
{
    // Seven files, two of them under .git; the expected lists and the dry run's counts depend on
    // this set. Archive names come out in lower case, so Music/Theme.OGG becomes
    // data\music\theme.ogg.
    WriteBytes(folder + "/ReadMe.txt", "read me");
    WriteBytes(folder + "/Music/Theme.OGG", "ogg");
    WriteBytes(folder + "/Music/Thumbs.db", "thumbs");
    WriteBytes(folder + "/Art/Hero.PSD", "psd source");
    WriteBytes(folder + "/Art/hero.png", "png");
    WriteBytes(folder + "/.git/config", "git");
    WriteBytes(folder + "/.git/objects/ab/cdef", "object");
}

// The options go between "pack" and the folder. Only the archive's names are sorted before the
// comparison, so the expected ones must be written in order. An empty err demands that no warning
// appears.
struct ExcludeCase {
    std::vector<std::string> options;
    std::vector<std::string> names;  // sorted archive names
    std::string err;
};

class ExcludeTest : public ::testing::TestWithParam<ExcludeCase> {};

TEST_P(ExcludeTest, LeavesOutWhatThePatternsMatch)
{
    TempDir dir;
    WriteClutteredFolder(dir.Sub("Data"));
    // Mixes CRLF and LF, a comment, a blank line and a last line without an end. A '\r' left on
    // "*.psd" would keep it from matching Hero.PSD, and a comment taken as a pattern would draw a
    // warning that matches no file.
    WriteBytes(dir.Sub("excludes.txt"), "# sources and clutter\r\n*.psd\r\n\r\nthumbs.db\n.git");
    std::vector<std::string> args = {"pack"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    args.push_back("Data");
    args.push_back("game.pak");
    PakRun run = RunPak(args, dir.path);
    // Exclude patterns that match nothing only warn; the exit code stays 0.
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(Sorted(ArchiveNames(ReadBytes(dir.Sub("game.pak")))), GetParam().names);
    EXPECT_EQ(run.err, HostLines(GetParam().err));
}

const std::vector<std::string> kClean = {"data\\art\\hero.png", "data\\music\\theme.ogg", "data\\readme.txt"};

INSTANTIATE_TEST_SUITE_P(
    Cases, ExcludeTest,
    ::testing::Values(
        ExcludeCase{{"--exclude", ".git", "--exclude", "*.psd", "--exclude=Thumbs.db"}, kClean, ""},
        ExcludeCase{{"--exclude-from", "excludes.txt"}, kClean, ""},
        // Patterns with a folder part match from the start of the name, folders included.
        ExcludeCase{{"--exclude", "data/art", "--exclude", "data/.git/", "--exclude", "*/music/t*.db"},
                    {"data\\music\\theme.ogg", "data\\readme.txt"},
                    ""},
        ExcludeCase{{"--exclude", "*.wav", "--exclude", ".git", "--exclude", "art/hero.png"},
                    {"data\\art\\hero.png", "data\\art\\hero.psd", "data\\music\\theme.ogg", "data\\music\\thumbs.db",
                     "data\\readme.txt"},
                    "pak: warning: the exclude pattern '*.wav' matches no file\n"
                    "pak: warning: the exclude pattern 'art/hero.png' matches no file; entry names start with the "
                    "folder 'data': try 'data/art/hero.png'\n"}));

// The pack, its dry run and diff against the folder each tell of a pattern that took
// nothing, and only of that one: each counts what its own scan left out.
TEST(ExcludeWarningTest, EveryScanTellsOfAPatternThatTookNothing)
{
    TempDir dir;
    WriteClutteredFolder(dir.Sub("Data"));
    ASSERT_EQ(RunPak({"pack", "--exclude", ".git", "Data", "game.pak"}, dir.path).exit_code, 0);
    const std::string warning = HostLines("pak: warning: the exclude pattern '*.wav' matches no file\n");
    const std::vector<std::vector<std::string>> commands = {
        {"pack", "--exclude", "*.wav", "--exclude", ".git", "Data", "again.pak"},
        {"pack", "--dry-run", "--exclude", "*.wav", "--exclude", ".git", "Data", "game.pak"},
        {"diff", "--exclude", "*.wav", "--exclude", ".git", "game.pak", "Data"},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0] + " " + command[1]);
        PakRun run = RunPak(command, dir.path);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, warning);
    }
}

#ifndef _WIN32
// An excluded folder is never opened: a folder under .git that cannot be listed (its path
// is longer than the host takes) fails neither the dry run nor the pack, and '.git',
// having matched that folder, draws no warning.
TEST(ExcludeFolderTest, ExcludedFolderIsNeverOpened)
{
    TempDir dir;
    WriteClutteredFolder(dir.Sub("Data"));
    std::string component(200, 'd');
    {
        CurrentDirGuard cd(dir.Sub("Data/.git"));
        for (int depth = 0; depth < 24; depth++) {
            ASSERT_EQ(mkdir(component.c_str(), 0755), 0);
            ASSERT_EQ(chdir(component.c_str()), 0);
        }
    }
    PakRun dry = RunPak({"pack", "--dry-run", "--exclude", ".git", "Data", "game.pak"}, dir.path);
    EXPECT_EQ(dry.exit_code, 0) << dry.err;
    EXPECT_EQ(dry.err, "");
    PakRun run = RunPak({"pack", "--exclude", ".git", "Data", "game.pak"}, dir.path);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Sorted(ArchiveNames(ReadBytes(dir.Sub("game.pak")))),
              (std::vector<std::string>{"data\\art\\hero.png", "data\\art\\hero.psd", "data\\music\\theme.ogg",
                                        "data\\music\\thumbs.db", "data\\readme.txt"}));
    CurrentDirGuard cd(dir.Sub("Data/.git"));
    std::filesystem::remove_all(component);
}
#endif

TEST(ExcludeFileTest, UnreadableListFailsBeforeAnythingIsWritten)
{
    TempDir dir;
    WriteClutteredFolder(dir.Sub("Data"));
    PakRun run = RunPak({"pack", "--exclude-from", "nope.txt", "Data", "game.pak"}, dir.path);
    EXPECT_EQ(run.exit_code, 1);
    // Not even the extension line that opens a pack's log is printed.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, HostLines("pak: cannot read exclude file 'nope.txt': No such file or directory\n"));
    EXPECT_FALSE(FileExists(dir.Sub("game.pak")));
}

TEST(DryRunTest, PrintsThePlanAndWritesNothing)
{
    TempDir dir;
    WriteClutteredFolder(dir.Sub("Data"));
    WriteBytes(dir.Sub("game.pak"), "an older archive");
    // The typed list decides what is stored: Theme.OGG and hero.png. The other three of the five
    // files outside .git are compressed. The log keeps PNG as typed, though it matches a
    // lower-case name.
    PakRun run = RunPak({"pack", "--dry-run", "-n", "*.ogg,.PNG", "--exclude", ".git", "Data", "game.pak"}, dir.path);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::string out = run.out;
    // Without a line break, npos + 1 wraps to 0 and the first line is empty, so the check fails
    // instead of throwing.
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), HostLines("Extentions: ogg PNG \n"));
    // Each line is looked for on its own, so the order of the plan is left open.
    for (const char* line : {"compressed  data\\art\\hero.psd\n", "stored      data\\art\\hero.png\n",
                                    "stored      data\\music\\theme.ogg\n", "compressed  data\\music\\thumbs.db\n",
                                    "compressed  data\\readme.txt\n"})
        EXPECT_NE(out.find(HostLines(line)), std::string::npos) << line << out;
    EXPECT_EQ(out.find(".git"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - HostLines("\n5 files: 3 compressed, 2 stored (dry run: nothing written)\n").size()),
              HostLines("\n5 files: 3 compressed, 2 stored (dry run: nothing written)\n"));
    EXPECT_EQ(ReadBytes(dir.Sub("game.pak")), "an older archive");

    MakeFolders(dir.Sub("Empty"));
    PakRun empty = RunPak({"pack", "--dry-run", "Empty", "e.pak"}, dir.path);
    EXPECT_EQ(empty.exit_code, 1);
    EXPECT_EQ(empty.err, HostLines("pak: no file of folder 'Empty' would be packed\n"));
    EXPECT_FALSE(FileExists(dir.Sub("e.pak")));
}

#ifndef _WIN32
// A file the pack would fail on (here a second name that folds to a taken archive name)
// is shown as failing with its reason, and the dry run fails as the pack would.
TEST(DryRunTest, FileThePackWouldFailOnFailsThePlan)
{
    // Needs a file system that tells case apart, since both names must exist and fold to
    // data\readme.txt. Either file may come first: the messages are checked only as far as 'Data/.
    TempDir dir;
    WriteBytes(dir.Sub("Data/Readme.txt"), "one");
    WriteBytes(dir.Sub("Data/readme.TXT"), "two");
    WriteBytes(dir.Sub("Data/song.ogg"), "la");
    PakRun run = RunPak({"pack", "--dry-run", "Data", "game.pak"}, dir.path);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("fails       data\\readme.txt\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("compressed  data\\readme.txt\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("stored      data\\song.ogg\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n3 files: 1 compressed, 1 stored, 1 failing (dry run: nothing written)\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find("pak: cannot pack 'Data/"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("is taken by 'Data/"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("pak: packing folder 'Data' would fail\n"), std::string::npos) << run.err;
    EXPECT_FALSE(FileExists(dir.Sub("game.pak")));
}
#endif

// The names a dry run lists as packed, sorted.
std::vector<std::string> PlannedNames(const std::string& out)
{
    // Keeps the lines that start with a method label and cuts the label off, so "stored
    // data\b.ogg" gives data\b.ogg. The extension line, the summary and failing files fall away.
    std::vector<std::string> names;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        std::string line = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        for (const char* method : {"compressed  ", "stored      "})
            if (line.rfind(method, 0) == 0)
                names.push_back(line.substr(strlen(method)));
        // Text without a final line break ends here; otherwise npos + 1 would wrap to 0 and the
        // loop would begin again.
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return Sorted(names);
}

// The archive a pack replaces is left out of the plan as the pack leaves it out, whatever
// its name and wherever a link at the output path leads.
TEST(DryRunTest, PlanAndPackAgreeOnTheArchiveInsideTheFolder)
{
    struct Case {
        std::string archive;
        std::string link_to;  // the archive is a link to this, when not empty
    };
    std::vector<Case> cases = {{"data/out.bin", ""}, {"data/sub/game", ""}};
#ifndef _WIN32
    cases.push_back({"game.pak", "data/real.bin"});
#endif
    const std::vector<std::string> expected = {"data\\a.txt", "data\\b.ogg"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        TempDir dir;
        WriteBytes(dir.Sub("data/a.txt"), "alpha");
        WriteBytes(dir.Sub("data/b.ogg"), "ogg");
        MakeFolders(dir.Sub("data/sub"));
#ifndef _WIN32
        if (!c.link_to.empty()) {
            ASSERT_EQ(symlink(c.link_to.c_str(), dir.Sub(c.archive).c_str()), 0);
        }
#endif
        for (int round = 0; round < 2; round++) {
            SCOPED_TRACE(round == 0 ? "no archive yet" : "the archive in place");
            PakRun plan = RunPak({"pack", "--dry-run", "data", c.archive}, dir.path);
            EXPECT_EQ(plan.exit_code, 0) << plan.err;
            EXPECT_EQ(PlannedNames(plan.out), expected) << plan.out;
            PakRun pack = RunPak({"pack", "data", c.archive}, dir.path);
            ASSERT_EQ(pack.exit_code, 0) << pack.err;
            EXPECT_EQ(Sorted(ArchiveNames(ReadBytes(dir.Sub(c.archive)))), expected);
        }
    }
}

// The line ends in a space because the log puts one after each extension; the test adds the line
// break.
struct ExtensionCase {
    std::string typed;
    std::string line;  // the log's first line
};

class ExtensionFormTest : public ::testing::TestWithParam<ExtensionCase> {};

// The forms people type mean the plain extension, and the log shows the list as used.
TEST_P(ExtensionFormTest, MeansThePlainExtension)
{
    TempDir dir;
    WriteSampleFolder(dir.Sub("Data"));
    PakRun run = RunPak({"pack", "-n", GetParam().typed, "Data", "game.pak"}, dir.path);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), HostLines(GetParam().line + "\n"));
    // Flags 0 marks a stored entry. The default list has no txt, so readme.txt shows that the
    // typed list was used.
    for (const CraftRecord& record : ReadArchive(ReadBytes(dir.Sub("game.pak"))).records) {
        if (record.name == "data\\readme.txt" || record.name == "data\\music\\theme.ogg") {
            EXPECT_EQ(record.flags, 0u) << record.name;
        }
    }
}

// Commas, semicolons and spaces all separate, a leading "*." or "." is dropped, and empty pieces
// are skipped. Case stays as typed, so " , *.OGG ,, txt  " is logged as OGG txt.
INSTANTIATE_TEST_SUITE_P(Forms, ExtensionFormTest,
                         ::testing::Values(ExtensionCase{"ogg,txt", "Extentions: ogg txt "},
                                           ExtensionCase{".ogg .TXT", "Extentions: ogg TXT "},
                                           ExtensionCase{"*.ogg;*.txt", "Extentions: ogg txt "},
                                           ExtensionCase{" , *.OGG ,, txt  ", "Extentions: OGG txt "}));

}  // namespace
