// pak's command line: usage errors (exit 2 with a message and a hint), help and version.
#include <gtest/gtest.h>

#include "cli/pak_process.h"
#include "pak_version.h"
#include "support/test_support.h"

namespace {

// Runs pak as a child process for one table row at a time and compares what its user would see.
// One table holds command lines that must be refused, the other command lines that must print
// help; each feeds a parameterized test through GetParam, so a new case is a new row. A last test
// pins the version line. Expected texts are built with "\n" and go through HostLines, or end in
// kPakLineEnd, so that the same rows serve hosts with either line end.
struct UsageCase {
    // Passed to pak as they stand, without the program's name; an empty list runs pak with no
    // arguments.
    std::vector<std::string> args;
    std::string message;  // the line on standard error, after "pak: "
    std::string hint;     // the command whose help the hint names ("" for the overview)
};

// Each message is compared whole, so the wording here is pak's exact wording. The row {"pack",
// "folder"} expects "pak: pack: missing ARCHIVE" and then "Try 'pak pack --help' for more
// information.". The hint is a field of its own because it can't be derived from the message: an
// unsupported code page has no "pack: " in front yet points to the help of pack, while "help:
// unknown command" points to the overview.
const UsageCase kUsageCases[] = {
    {{}, "missing command (pack, unpack, list, verify, cat, diff, add, delete or help)", ""},
    {{"frobnicate"}, "unknown command 'frobnicate' (pack, unpack, list, verify, cat, diff, add, delete or help)", ""},
    // Options may stand before the command; they are then checked against it.
    {{"-q"}, "missing command (pack, unpack, list, verify, cat, diff, add, delete or help)", ""},
    {{"-q", "list", "a.pak"}, "list: option '-q' does not apply to 'list'", "list"},
    {{"--bogus", "pack", "a", "b.pak"}, "pack: unknown option '--bogus'", "pack"},
    {{"-n", "ogg", "pack", "folder"}, "pack: missing ARCHIVE", "pack"},
    {{"help", "frobnicate"}, "help: unknown command 'frobnicate'", ""},
    {{"help", "pack", "unpack"}, "help: too many arguments (first extra: 'unpack')", "help"},
    {{"diff", "a.pak"}, "diff: missing ARCHIVE2 or FOLDER", "diff"},
    {{"cat", "a.pak"}, "cat: missing NAME", "cat"},
    {{"list", "--names", "--json", "a.pak"}, "list: --names and --json cannot be given together", "list"},
    {{"pack"}, "pack: missing FOLDER and ARCHIVE", "pack"},
    {{"pack", "folder"}, "pack: missing ARCHIVE", "pack"},
    {{"pack", "folder", "a.pak", "extra"}, "pack: too many arguments (first extra: 'extra')", "pack"},
    {{"unpack"}, "unpack: missing ARCHIVE and FOLDER", "unpack"},
    {{"unpack", "a.pak"}, "unpack: missing FOLDER", "unpack"},
    {{"list"}, "list: missing ARCHIVE", "list"},
    {{"diff", "a.pak", "b.pak", "c.pak"}, "diff: too many arguments (first extra: 'c.pak')", "diff"},
    {{"pack", "", "a.pak"}, "pack: the FOLDER argument is empty", "pack"},
    {{"unpack", "a.pak", ""}, "unpack: the FOLDER argument is empty", "unpack"},
    {{"pack", "--bogus", "folder", "a.pak"}, "pack: unknown option '--bogus'", "pack"},
    {{"pack", "-x", "folder", "a.pak"}, "pack: unknown option '-x'", "pack"},
    // There is deliberately no way to put the password itself on the command line.
    // There is deliberately no way to put the password itself on the command line; the
    // refusal points to the ways there are.
    {{"pack", "--password=secret", "folder", "a.pak"},
     "pack: unknown option '--password': a password is never taken from the command line, where other users "
     "could read it; give --password-env VAR, --password-file FILE or --ask-password",
     "pack"},
    {{"verify", "--password", "secret", "a.pak"},
     "verify: unknown option '--password': a password is never taken from the command line, where other users "
     "could read it; give --password-env VAR, --password-file FILE or --ask-password",
     "verify"},
    {{"unpack", "--password", "secret", "a.pak", "out"}, "unpack: unknown option '--password': 'unpack' takes no password",
     "unpack"},
    // A word within two edits of a command or option is offered; the command's own options first.
    {{"pakc", "data", "game.pak"},
     "unknown command 'pakc' (pack, unpack, list, verify, cat, diff, add, delete or help); did you mean 'pack'?", ""},
    {{"unpakc", "game.pak", "out"},
     "unknown command 'unpakc' (pack, unpack, list, verify, cat, diff, add, delete or help); did you mean 'unpack'?",
     ""},
    {{"help", "lst"}, "help: unknown command 'lst'; did you mean 'list'?", ""},
    {{"pack", "--exlude", "x", "folder", "a.pak"}, "pack: unknown option '--exlude'; did you mean '--exclude'?", "pack"},
    {{"list", "--name", "a.pak"}, "list: unknown option '--name'; did you mean '--names'?", "list"},
    {{"pack", "--name", "cp1251", "folder", "a.pak"}, "pack: unknown option '--name'; did you mean '--name-codepage'?",
     "pack"},
    {{"unpack", "--skip-old", "a.pak", "out"}, "unpack: unknown option '--skip-old'; did you mean '--skip-old-files'?",
     "unpack"},
    {{"unpack", "--dryrun", "a.pak", "out"}, "unpack: unknown option '--dryrun'; did you mean '--dry-run'?", "unpack"},
    {{"unpack", "-k", "--skip-old-files", "a.pak", "out"},
     "unpack: only one of --keep-old-files (-k) and --skip-old-files may be given", "unpack"},
    {{"pack", "folder", "a.pak", "-n"}, "pack: option '-n' needs an argument", "pack"},
    {{"pack", "folder", "a.pak", "--password-file"}, "pack: option '--password-file' needs an argument", "pack"},
    {{"pack", "--password-env=", "folder", "a.pak"}, "pack: option '--password-env' needs a non-empty argument",
     "pack"},
    {{"pack", "--password-env", "A", "--ask-password", "folder", "a.pak"},
     "pack: only one of --password-env, --password-file and --ask-password may be given", "pack"},
    {{"pack", "--quiet=yes", "folder", "a.pak"}, "pack: option '--quiet' takes no argument", "pack"},
    {{"pack", "-j", "two", "folder", "a.pak"},
     "pack: invalid thread count 'two' for option '-j' (0 to 9999; 0 means all cores)", "pack"},
    {{"unpack", "--threads=-1", "a.pak", "out"},
     "unpack: invalid thread count '-1' for option '--threads' (0 to 9999; 0 means all cores)", "unpack"},
    {{"pack", "--level", "0", "folder", "a.pak"},
     "pack: invalid compression level '0' for option '--level' (1 to 12)", "pack"},
    {{"pack", "--level=13", "folder", "a.pak"},
     "pack: invalid compression level '13' for option '--level' (1 to 12)", "pack"},
    {{"add", "--level", "best", "a.pak", "x.txt"},
     "add: invalid compression level 'best' for option '--level' (1 to 12)", "add"},
    {{"pack", "--level=", "folder", "a.pak"}, "pack: invalid compression level '' for option '--level' (1 to 12)",
     "pack"},
    {{"delete", "--level", "9", "a.pak", "x"}, "delete: option '--level' does not apply to 'delete'", "delete"},
    {{"unpack", "--level", "9", "a.pak", "out"}, "unpack: option '--level' does not apply to 'unpack'", "unpack"},
    {{"verify", "--progress=sometimes", "a.pak"},
     "verify: invalid value 'sometimes' for option '--progress' (auto, always or never)", "verify"},
    {{"unpack", "-n", "wav", "a.pak", "out"}, "unpack: option '-n' does not apply to 'unpack'", "unpack"},
    {{"unpack", "--password-env", "PW", "a.pak", "out"}, "unpack: option '--password-env' does not apply to 'unpack'",
     "unpack"},
    {{"list", "-q", "a.pak"}, "list: option '-q' does not apply to 'list'", "list"},
    {{"verify", "-j", "2", "a.pak"}, "verify: option '-j' does not apply to 'verify'", "verify"},
    // -n takes extensions as people write them; what cannot be one is refused.
    {{"pack", "-n", "ogg,data/x", "folder", "a.pak"},
     "pack: invalid value for option '-n': 'data/x' is not an extension (write ogg, .ogg or *.ogg)", "pack"},
    {{"pack", "--no-compress=a*b", "folder", "a.pak"},
     "pack: invalid value for option '--no-compress': 'a*b' is not an extension (write ogg, .ogg or *.ogg)", "pack"},
    {{"pack", "-n", "tar.gz", "folder", "a.pak"},
     "pack: invalid value for option '-n': 'tar.gz' is not an extension (write ogg, .ogg or *.ogg)", "pack"},
    {{"pack", "-n", "\\ogg", "folder", "a.pak"},
     "pack: invalid value for option '-n': '\\ogg' is not an extension (write ogg, .ogg or *.ogg)", "pack"},
    {{"pack", "--name-codepage", "cp99999", "folder", "a.pak"},
     "unsupported name code page 'cp99999': this system cannot convert it (names need a single-byte code page "
     "whose first 128 characters are ASCII, such as cp1251, or raw)",
     "pack"},
    {{"unpack", "--name-codepage=no-such-codepage", "a.pak", "out"},
     "unsupported name code page 'no-such-codepage': this system cannot convert it (names need a single-byte code "
     "page whose first 128 characters are ASCII, such as cp1251, or raw)",
     "unpack"},
};

// Adds nothing to the fixture but the parameter type; the folder is made in the test body, so each
// row starts with an empty one.
class UsageErrorTest : public ::testing::TestWithParam<UsageCase> {};

// The folder holds none of the archives or folders that the rows name. A row therefore passes only
// if pak refuses the command line itself, before a missing file can become the error it reports.
TEST_P(UsageErrorTest, ExitsWithTwoAndPointsToHelp)
{
    const UsageCase& usage = GetParam();
    // Must stay empty until the run: the last check lists this folder and takes any entry for
    // something pak made.
    TempDir dir;
    PakRun run = RunPak(usage.args, dir.path);
    // The hint "list" gives "pak list --help"; an empty hint gives "pak --help", without a doubled
    // space.
    std::string help = usage.hint.empty() ? "pak --help" : "pak " + usage.hint + " --help";
    // Told apart from 1, an operation that failed, and from -1, which RunPak gives when pak did
    // not exit by itself.
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    // Equality rather than a search: a second message, a missing hint or a changed order of the
    // two lines fails the row.
    EXPECT_EQ(run.err, HostLines("pak: " + usage.message + "\nTry '" + help + "' for more information.\n"));
    // A refused command line touches nothing.
    EXPECT_EQ(ListTree(dir.path), std::vector<std::string>{});
}

// The rows are numbered from 0 in the order of the table, and a failure is reported under that
// number, as in Cases/UsageErrorTest.ExitsWithTwoAndPointsToHelp/0 for the row without arguments.
// A row put in the middle shifts the numbers of those after it.
INSTANTIATE_TEST_SUITE_P(Cases, UsageErrorTest, ::testing::ValuesIn(kUsageCases));

// A separate type from UsageCase because a help run succeeds and only the start of its output is
// fixed.
struct HelpCase {
    std::vector<std::string> args;
    // Ends with its "\n", so that the match covers the whole line: further words after the last
    // operand would fail it.
    std::string usage_line;
};

// The rows pair different ways to ask for the same text: {"-h", "list"} and {"list", "--help"}
// expect one usage line, and so do "--help", "-h" and "help" alone. An option before the command,
// as in {"-q", "unpack", "--help"}, must not turn the command's help into the overview.
const HelpCase kHelpCases[] = {
    {{"--help"}, "Usage: pak [OPTIONS] COMMAND [OPTIONS] ARGUMENTS...\n"},
    {{"-h"}, "Usage: pak [OPTIONS] COMMAND [OPTIONS] ARGUMENTS...\n"},
    {{"pack", "--help"}, "Usage: pak pack [OPTIONS] FOLDER ARCHIVE\n"},
    // Help wins over missing operands and comes before any work.
    {{"unpack", "-h", "missing.pak"}, "Usage: pak unpack [OPTIONS] ARCHIVE FOLDER [PATTERN...]\n"},
    {{"list", "--help"}, "Usage: pak list [OPTIONS] ARCHIVE... [PATTERN...]\n"},
    {{"verify", "--help"}, "Usage: pak verify [OPTIONS] ARCHIVE...\n"},
    {{"help"}, "Usage: pak [OPTIONS] COMMAND [OPTIONS] ARGUMENTS...\n"},
    {{"help", "cat"}, "Usage: pak cat [OPTIONS] ARCHIVE NAME...\n"},
    {{"-h", "list"}, "Usage: pak list [OPTIONS] ARCHIVE... [PATTERN...]\n"},
    {{"-q", "unpack", "--help"}, "Usage: pak unpack [OPTIONS] ARCHIVE FOLDER [PATTERN...]\n"},
};

// A fixture takes a single parameter type, so the help rows need one of their own beside
// UsageErrorTest.
class HelpTest : public ::testing::TestWithParam<HelpCase> {};

// Fixes the first line and the exit code section, and leaves the text between them free to change
// without touching the test.
TEST_P(HelpTest, PrintsUsageAndExitCodes)
{
    // No folder is given, so pak runs in the test's own current folder; help neither needs nor is
    // expected to find any file there.
    PakRun run = RunPak(GetParam().args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    // Position 0 means that the output starts with the usage line. A line found later, or not at
    // all (npos), fails.
    EXPECT_EQ(run.out.find(HostLines(GetParam().usage_line)), 0u) << run.out;
    // May stand anywhere in the output but must be one unbroken block, in the overview and in the
    // help of each command listed above alike.
    EXPECT_NE(run.out.find(HostLines("Exit codes:\n"
                                     "  0  success\n"
                                     "  1  the operation failed (standard error says what failed and on which file)\n"
                                     "  2  bad usage: unknown command or option, missing or extra argument, "
                                     "invalid value\n")),
              std::string::npos)
        << run.out;
}

// The prefix "Cases" can be used again because the full name also holds the fixture: these run as
// Cases/HelpTest.
INSTANTIATE_TEST_SUITE_P(Cases, HelpTest, ::testing::ValuesIn(kHelpCases));

// The output is compared whole, so a second line or a missing line end fails. The expected text
// starts from a std::string because "+" can't join two plain character arrays.
TEST(VersionTest, PrintsOneLine)
{
    // Runs without a command, which would otherwise be the "missing command" error with exit code
    // 2.
    PakRun run = RunPak({"--version"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    // The project's version, as the build made it for every program.
    EXPECT_EQ(run.out, std::string("pak ") + PAK_VERSION + kPakLineEnd);
}

}  // namespace
