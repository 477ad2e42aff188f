// pak --name-codepage: archive names in cp1251 from and to UTF-8 host names (POSIX hosts).
#include <gtest/gtest.h>

#include "cli/pak_process.h"
#include "cli/sample_folder.h"
#include "support/test_support.h"

namespace {

// On Windows names are already in the ANSI code page; these cases are for UTF-8 hosts.
#ifndef _WIN32

const std::vector<PakEnv> kUtf8Locale = {{"LC_ALL", "C.UTF-8"}};
const char kPrivetUtf8[] = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";  // Привет
const char kPrivet1251[] = "\xcf\xf0\xe8\xe2\xe5\xf2";

TEST(NameCodepageTest, Cp1251RoundTripOfACyrillicName)
{
    TempDir dir;
    WriteBytes(dir.Sub(std::string("Data/") + kPrivetUtf8 + ".TXT"), "hello");
    PakRun pack = RunPak({"pack", "--name-codepage", "cp1251", "Data", "game.pak"}, dir.path, kUtf8Locale);
    ASSERT_EQ(pack.exit_code, 0) << pack.out << pack.err;
    // Only the ASCII letters are lowered; the Cyrillic capital stays a capital.
    EXPECT_EQ(ArchiveNames(ReadBytes(dir.Sub("game.pak"))),
              std::vector<std::string>{std::string("data\\") + kPrivet1251 + ".txt"});

    PakRun list = RunPak({"list", "--name-codepage=cp1251", "game.pak"}, dir.path, kUtf8Locale);
    EXPECT_TRUE(Contains(list.out, std::string("  data\\") + kPrivetUtf8 + ".txt\n")) << list.out;

    // A pattern typed in UTF-8 is matched in the archive's code page.
    PakRun unpack = RunPak({"unpack", "--name-codepage", "cp1251", "game.pak", "out", std::string("data/") + kPrivetUtf8 + "*"},
                           dir.path, kUtf8Locale);
    ASSERT_EQ(unpack.exit_code, 0) << unpack.out << unpack.err;
    EXPECT_EQ(ReadBytes(dir.Sub(std::string("out/data/") + kPrivetUtf8 + ".txt")), "hello");
}

TEST(NameCodepageTest, WithoutCodepageNamesKeepTheHostBytes)
{
    TempDir dir;
    WriteBytes(dir.Sub(std::string("Data/") + kPrivetUtf8 + ".txt"), "hello");
    PakRun pack = RunPak({"pack", "Data", "game.pak"}, dir.path, kUtf8Locale);
    ASSERT_EQ(pack.exit_code, 0) << pack.err;
    EXPECT_EQ(ArchiveNames(ReadBytes(dir.Sub("game.pak"))),
              std::vector<std::string>{std::string("data\\") + kPrivetUtf8 + ".txt"});
}

TEST(NameCodepageTest, NameOutsideTheCodepageFailsWithAMessage)
{
    TempDir dir;
    std::string japanese = "\xe6\x97\xa5\xe6\x9c\xac.txt";  // 日本.txt
    WriteBytes(dir.Sub("Data/" + japanese), "x");
    WriteBytes(dir.Sub("Data/fine.txt"), "y");
    PakRun pack = RunPak({"pack", "--name-codepage", "cp1251", "Data", "game.pak"}, dir.path, kUtf8Locale);
    EXPECT_EQ(pack.exit_code, 1);
    // A failed entry's line is an error line: it goes to standard error.
    EXPECT_TRUE(Contains(pack.err, "  .....  FAILED\n")) << pack.err;
    EXPECT_TRUE(Contains(pack.out, "data\\fine.txt  .....  ok")) << pack.out;
    // The engine's warning names the file; pak then names the folder and the archive.
    EXPECT_TRUE(Contains(pack.err, "pak: cannot convert the name of '")) << pack.err;
    EXPECT_TRUE(Contains(pack.err, japanese)) << pack.err;
    EXPECT_TRUE(Contains(pack.err, "pak: packing folder 'Data' into 'game.pak' failed\n")) << pack.err;
}

// Names in the log are shown in the terminal's encoding; without the option, a hint names it.
TEST(NameCodepageTest, LogNamesAreConvertedAndUnreadableNamesDrawAHint)
{
    TempDir dir;
    WriteBytes(dir.Sub("game.pak"), CraftArchive({{std::string("data\\") + kPrivet1251 + ".txt", "hi", true}}));
    PakRun converted = RunPak({"unpack", "--name-codepage", "cp1251", "game.pak", "out"}, dir.path, kUtf8Locale);
    ASSERT_EQ(converted.exit_code, 0) << converted.err;
    EXPECT_TRUE(Contains(converted.out, std::string("\ndata\\") + kPrivetUtf8 + ".txt  .....  ok\n")) << converted.out;
    EXPECT_EQ(converted.err, "");

    PakRun raw = RunPak({"list", "--names", "game.pak"}, dir.path, kUtf8Locale);
    EXPECT_EQ(raw.exit_code, 0);
    EXPECT_EQ(raw.out, std::string("data\\") + kPrivet1251 + ".txt\n");
    EXPECT_EQ(raw.err, "pak: hint: some names are not valid text in this system's encoding; names made on a "
                       "Windows system usually need --name-codepage cp1251 (or the code page they were made in)\n");
}

TEST(NameCodepageTest, PatternOutsideTheCodepageIsAUsageError)
{
    TempDir dir;
    WriteBytes(dir.Sub("game.pak"), CraftArchive({{"a\\b.txt", "b", false}}));
    PakRun run = RunPak({"unpack", "--name-codepage", "cp1251", "game.pak", "out", "\xe6\x97\xa5*"}, dir.path,
                        kUtf8Locale);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, "pak: the pattern '\xe6\x97\xa5*' cannot be written in code page 'cp1251'\n"
                       "Try 'pak unpack --help' for more information.\n");
    EXPECT_FALSE(FolderExists(dir.Sub("out")));
}

#endif

}  // namespace
