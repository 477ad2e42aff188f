// pak's name code page: cp1251 by default on POSIX hosts, raw bytes on request, code pages refused, ASCII locales.
#include <gtest/gtest.h>

#include "cli/pak_process.h"
#include "cli/sample_folder.h"
#include "support/test_support.h"

namespace {

// Code pages that cannot carry archive names are bad usage on every host.
TEST(NameCodepageTest, MultiByteCodePagesAreRefused)
{
    TempDir dir;
    WriteBytes(dir.Sub("Data/a.txt"), "a");
    for (const char* codepage : {"cp932", "cp936", "cp949", "cp950", "utf-8"}) {
        PakRun run = RunPak({"pack", "--name-codepage", codepage, "Data", "game.pak"}, dir.path);
        EXPECT_EQ(run.exit_code, 2) << codepage;
        EXPECT_EQ(run.err, HostLines(std::string("pak: unsupported name code page '") + codepage +
                                     "': it is not a single-byte code page (its characters may take several "
                                     "bytes) (names need a single-byte code page whose first 128 characters are "
                                     "ASCII, such as cp1251, or raw)\nTry 'pak pack --help' for more information.\n"))
            << codepage;
        EXPECT_FALSE(FileExists(dir.Sub("game.pak"))) << codepage;
    }
}

// On Windows names are already in the ANSI code page; these cases are for UTF-8 hosts.
#ifndef _WIN32

const std::vector<PakEnv> kUtf8Locale = {{"LC_ALL", "C.UTF-8"}};
const std::vector<PakEnv> kAsciiLocale = {{"LC_ALL", "C"}};
const char kPrivetUtf8[] = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";  // Привет
const char kPrivet1251[] = "\xcf\xf0\xe8\xe2\xe5\xf2";

// The game reads cp1251: pak writes it without being asked, in a UTF-8 locale and in the
// plain C locale alike (host names are then taken as UTF-8), and reads it back.
TEST(NameCodepageTest, Cp1251IsTheDefaultInEveryLocale)
{
    for (const auto& locale : {kUtf8Locale, kAsciiLocale, std::vector<PakEnv>{{"LC_ALL", "POSIX"}}}) {
        const std::string& name = locale[0].value;
        TempDir dir;
        WriteBytes(dir.Sub(std::string("Data/") + kPrivetUtf8 + ".TXT"), "hello");
        PakRun pack = RunPak({"pack", "Data", "game.pak"}, dir.path, locale);
        ASSERT_EQ(pack.exit_code, 0) << name << pack.out << pack.err;
        EXPECT_EQ(pack.err, "") << name;
        // Only the ASCII letters are lowered; the Cyrillic capital stays a capital.
        EXPECT_EQ(ArchiveNames(ReadBytes(dir.Sub("game.pak"))),
                  std::vector<std::string>{std::string("data\\") + kPrivet1251 + ".txt"})
            << name;
        EXPECT_TRUE(Contains(pack.out, std::string("\ndata\\") + kPrivetUtf8 + ".txt  .....  ok")) << name << pack.out;

        PakRun list = RunPak({"list", "--names", "game.pak"}, dir.path, locale);
        EXPECT_EQ(list.out, std::string("data\\") + kPrivetUtf8 + ".txt\n") << name;
        EXPECT_EQ(list.err, "") << name;

        // A pattern typed in UTF-8 is matched in the archive's code page.
        PakRun unpack = RunPak({"unpack", "game.pak", "out", std::string("data/") + kPrivetUtf8 + "*"}, dir.path, locale);
        ASSERT_EQ(unpack.exit_code, 0) << name << unpack.out << unpack.err;
        EXPECT_EQ(ReadBytes(dir.Sub(std::string("out/data/") + kPrivetUtf8 + ".txt")), "hello") << name;

        for (const char* command : {"verify", "cat"}) {
            std::vector<std::string> args = {command, "game.pak"};
            if (std::string(command) == "cat")
                args.push_back(std::string("data/") + kPrivetUtf8 + ".txt");
            PakRun run = RunPak(args, dir.path, locale);
            EXPECT_EQ(run.exit_code, 0) << name << command << run.err;
            EXPECT_EQ(run.err, "") << name << command;
        }
    }
}

TEST(NameCodepageTest, RawKeepsTheHostBytes)
{
    TempDir dir;
    WriteBytes(dir.Sub(std::string("Data/") + kPrivetUtf8 + ".txt"), "hello");
    PakRun pack = RunPak({"pack", "--name-codepage", "raw", "Data", "game.pak"}, dir.path, kUtf8Locale);
    ASSERT_EQ(pack.exit_code, 0) << pack.err;
    EXPECT_EQ(ArchiveNames(ReadBytes(dir.Sub("game.pak"))),
              std::vector<std::string>{std::string("data\\") + kPrivetUtf8 + ".txt"});
    PakRun unpack = RunPak({"unpack", "--name-codepage=RAW", "game.pak", "out"}, dir.path, kUtf8Locale);
    ASSERT_EQ(unpack.exit_code, 0) << unpack.err;
    EXPECT_EQ(unpack.err, "");
    EXPECT_EQ(ReadBytes(dir.Sub(std::string("out/data/") + kPrivetUtf8 + ".txt")), "hello");
}

// Archives of ASCII names are the same bytes whatever the code page.
TEST(NameCodepageTest, AsciiNamesGiveTheSameArchiveInEveryCodePage)
{
    TempDir dir;
    WriteSampleFolder(dir.Sub("Data"));
    ASSERT_EQ(RunPak({"pack", "Data", "default.pak"}, dir.path).exit_code, 0);
    ASSERT_EQ(RunPak({"pack", "--name-codepage", "raw", "Data", "raw.pak"}, dir.path).exit_code, 0);
    ASSERT_EQ(RunPak({"pack", "--name-codepage", "koi8-r", "Data", "koi8.pak"}, dir.path).exit_code, 0);
    EXPECT_EQ(ReadBytes(dir.Sub("default.pak")), ReadBytes(dir.Sub("raw.pak")));
    EXPECT_EQ(ReadBytes(dir.Sub("default.pak")), ReadBytes(dir.Sub("koi8.pak")));
}

TEST(NameCodepageTest, NameOutsideTheCodepageFailsWithTheReasonAndTheOption)
{
    TempDir dir;
    std::string japanese = "\xe6\x97\xa5\xe6\x9c\xac.txt";  // 日本.txt
    WriteBytes(dir.Sub("Data/" + japanese), "x");
    WriteBytes(dir.Sub("Data/fine.txt"), "y");
    PakRun pack = RunPak({"pack", "Data", "game.pak"}, dir.path, kUtf8Locale);
    EXPECT_EQ(pack.exit_code, 1);
    // A failed entry's line is an error line: it goes to standard error.
    EXPECT_TRUE(Contains(pack.err, "  .....  FAILED\n")) << pack.err;
    EXPECT_TRUE(Contains(pack.out, "data\\fine.txt  .....  ok")) << pack.out;
    EXPECT_TRUE(Contains(pack.err, "pak: cannot convert the name of 'Data/" + japanese +
                                       "' to code page cp1251; --name-codepage raw keeps the bytes as they are\n"))
        << pack.err;
    EXPECT_TRUE(Contains(pack.err, "pak: packing folder 'Data' into 'game.pak' failed\n")) << pack.err;

    // An archive name that cp1251 lacks (0x98) fails its entry on unpack the same way.
    WriteBytes(dir.Sub("odd.pak"), CraftArchive({{"cp\\bad\x98.txt", "x", false}, {"cp\\good.txt", "y", false}}));
    PakRun unpack = RunPak({"unpack", "odd.pak", "out"}, dir.path, kUtf8Locale);
    EXPECT_EQ(unpack.exit_code, 1);
    EXPECT_TRUE(Contains(unpack.err, "from code page cp1251; --name-codepage raw keeps the bytes as they are\n"))
        << unpack.err;
    EXPECT_EQ(ReadBytes(dir.Sub("out/cp/good.txt")), "y");
}

// Names an earlier pak stored as UTF-8 would read as other letters in cp1251: a warning
// names the option that keeps their bytes, and only when every non-ASCII name is UTF-8.
TEST(NameCodepageTest, ArchivesOfUtf8NamesDrawAWarning)
{
    struct Case {
        const char* what;
        std::vector<std::string> names;
        bool warned;
    };
    const std::string utf8 = std::string("data\\") + kPrivetUtf8 + ".txt";
    const std::string cp1251 = std::string("data\\") + kPrivet1251 + ".txt";
    const Case cases[] = {
        {"UTF-8 and ASCII names", {"data\\a.txt", utf8}, true},
        {"cp1251 names", {"data\\a.txt", cp1251}, false},
        {"UTF-8 and cp1251 names", {utf8, cp1251}, false},
        {"ASCII names only", {"data\\a.txt", "data\\b.txt"}, false},
        {"an overlong form is no UTF-8", {"data\\\xc0\xaf.txt"}, false},
        {"a surrogate is no UTF-8", {"data\\\xed\xa0\x80.txt"}, false},
    };
    const std::string warning = "pak: warning: the names of archive 'game.pak' that are not ASCII are all UTF-8, as "
                                "pak wrote them on Linux before it took code page cp1251 by default; read in code "
                                "page cp1251 they become other letters: give --name-codepage raw to keep their "
                                "bytes\n";
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<CraftFile> files;
        for (const std::string& name : c.names)
            files.push_back({name, "x", false});
        WriteBytes(dir.Sub("game.pak"), CraftArchive(files));
        for (const char* command : {"list", "verify", "unpack"}) {
            std::vector<std::string> args = {command, "game.pak"};
            if (std::string(command) == "unpack")
                args.push_back("out");
            PakRun run = RunPak(args, dir.path, kUtf8Locale);
            EXPECT_EQ(Contains(run.err, warning), c.warned) << c.what << ", " << command << ": " << run.err;
        }
        PakRun raw = RunPak({"list", "--name-codepage", "raw", "game.pak"}, dir.path, kUtf8Locale);
        EXPECT_FALSE(Contains(raw.err, "warning")) << c.what;
    }
    // The warning reaches diff and cat too.
    TempDir dir;
    WriteBytes(dir.Sub("game.pak"), CraftArchive({{utf8, "x", false}}));
    EXPECT_TRUE(Contains(RunPak({"diff", "game.pak", "game.pak"}, dir.path, kUtf8Locale).err, warning));
    EXPECT_TRUE(Contains(RunPak({"cat", "game.pak", "data/*"}, dir.path, kUtf8Locale).err, warning));
}

// Kept as bytes, names that are no text in the locale draw a hint to the code page.
TEST(NameCodepageTest, RawNamesOutsideTheLocaleDrawAHint)
{
    TempDir dir;
    WriteBytes(dir.Sub("game.pak"), CraftArchive({{std::string("data\\") + kPrivet1251 + ".txt", "hi", true}}));
    PakRun raw = RunPak({"list", "--names", "--name-codepage", "raw", "game.pak"}, dir.path, kUtf8Locale);
    EXPECT_EQ(raw.exit_code, 0);
    EXPECT_EQ(raw.out, std::string("data\\") + kPrivet1251 + ".txt\n");
    EXPECT_EQ(raw.err, "pak: hint: some names are not valid text in this system's encoding; names made on a "
                       "Windows system are in its code page: leave out --name-codepage raw to read them as cp1251, "
                       "or give --name-codepage CP for the code page they were made in\n");
    // The plain C locale takes names as UTF-8: cp1251 bytes are no text there either.
    PakRun ascii = RunPak({"list", "--names", "--name-codepage", "raw", "game.pak"}, dir.path, kAsciiLocale);
    EXPECT_EQ(ascii.err, raw.err);
}

// A terminal of the plain C locale cannot show UTF-8: names come as escapes, and the hint
// says which locale would show them, not that the names are wrong.
TEST(NameCodepageTest, AsciiLocaleEscapesNamesOnATerminalAndNamesTheLocale)
{
    TempDir dir;
    WriteBytes(dir.Sub("game.pak"), CraftArchive({{std::string("data\\") + kPrivet1251 + ".txt", "hi", true}}));
    const std::string hint = "pak: hint: some names are shown as \\ooo escapes because this locale's character set "
                             "is ASCII; they are UTF-8 text, which a UTF-8 locale shows (for example "
                             "LC_ALL=C.UTF-8)\r\n";
    std::string screen;
    PakRun shown = RunPakWithTerminalOutput({"list", "--names", "game.pak"}, dir.path, &screen, kAsciiLocale);
    EXPECT_EQ(shown.exit_code, 0);
    EXPECT_EQ(screen, "data\\\\320\\237\\321\\200\\320\\270\\320\\262\\320\\265\\321\\202.txt\r\n" + hint);

    PakRun unpack = RunPakWithTerminalOutput({"unpack", "--progress=never", "game.pak", "out"}, dir.path, &screen,
                                             kAsciiLocale);
    EXPECT_EQ(unpack.exit_code, 0);
    EXPECT_TRUE(Contains(screen, "\r\ndata\\\\320\\237\\321\\200\\320\\270\\320\\262\\320\\265\\321\\202.txt  .....  ok"))
        << screen;
    EXPECT_TRUE(Contains(screen, hint)) << screen;
    // On disk the name is whole UTF-8.
    EXPECT_EQ(ReadBytes(dir.Sub(std::string("out/data/") + kPrivetUtf8 + ".txt")), "hi");

    // A UTF-8 terminal shows the letters.
    PakRun utf8 = RunPakWithTerminalOutput({"list", "--names", "game.pak"}, dir.path, &screen, kUtf8Locale);
    EXPECT_EQ(utf8.exit_code, 0);
    EXPECT_EQ(screen, std::string("data\\") + kPrivetUtf8 + ".txt\r\n");
}

TEST(NameCodepageTest, PatternOutsideTheCodepageIsAUsageError)
{
    TempDir dir;
    WriteBytes(dir.Sub("game.pak"), CraftArchive({{"a\\b.txt", "b", false}}));
    PakRun run = RunPak({"unpack", "game.pak", "out", "\xe6\x97\xa5*"}, dir.path, kUtf8Locale);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, "pak: the pattern '\xe6\x97\xa5*' cannot be written in code page 'cp1251'\n"
                       "Try 'pak unpack --help' for more information.\n");
    EXPECT_FALSE(FolderExists(dir.Sub("out")));
}

#endif

}  // namespace
