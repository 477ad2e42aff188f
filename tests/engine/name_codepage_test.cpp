// Archive names in an 8-bit code page on a POSIX host whose file names are UTF-8.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <clocale>
#include <string>
#include <vector>

#include "engine/format/name_codepage.h"
#include "engine/packing/packer.h"
#include "engine/format/pak_format.h"
#include "engine/unpacking/unpacker.h"
#include "support/test_support.h"

namespace {

// Runs a case with UTF-8 host names and cp1251 archive names; restores both afterwards.
class CodepageTest : public ::testing::Test {
  protected:
    std::string saved_locale;
    void SetUp() override
    {
        ReleaseEntryTable();
        const char* current = setlocale(LC_CTYPE, nullptr);
        saved_locale = current ? current : "C";
        if (!setlocale(LC_CTYPE, "C.UTF-8"))
            GTEST_SKIP() << "no C.UTF-8 locale on this machine";
        if (!SetNameCodepage("cp1251"))
            GTEST_SKIP() << "this host cannot convert cp1251";
    }
    void TearDown() override
    {
        SetNameCodepage(nullptr);
        setlocale(LC_CTYPE, saved_locale.c_str());
    }
};

// "Данные/Файл.TXT" in UTF-8, and its archive name in cp1251.
const char* const kHostFolder = "\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5";
const char* const kHostFile = "\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB.TXT";
const char* const kArchiveName = "\xC4\xE0\xED\xED\xFB\xE5\\\xD4\xE0\xE9\xEB.txt";
const char* const kUnpackedFile = "\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB.txt";

TEST_F(CodepageTest, NamesAreConvertedBothWays)
{
    TempDir dir;
    WriteBytes(dir.Sub(std::string("src/") + kHostFolder + "/" + kHostFile), "cyrillic");
    {
        ReportCapture capture;
        CurrentDirGuard cd(dir.Sub("src"));
        ASSERT_EQ(PackFolder(kHostFolder, dir.Sub("game.pak").c_str(), "", nullptr), 1) << capture.log;
        EXPECT_NE(capture.log.find(std::string(kArchiveName) + "  .....  ok"), std::string::npos);
        EXPECT_TRUE(capture.warnings.empty());
    }
    ArchiveView view = ReadArchive(ReadBytes(dir.Sub("game.pak")));
    ASSERT_EQ(view.records.size(), 1u);
    EXPECT_EQ(view.records[0].name, kArchiveName);

    MakeFolders(dir.Sub("out"));
    ReportCapture capture;
    CurrentDirGuard cd(dir.Sub("out"));
    EXPECT_EQ(UnpackArchive(dir.Sub("game.pak").c_str()), 1);
    EXPECT_EQ(ReadBytes(dir.Sub(std::string("out/") + kHostFolder + "/" + kUnpackedFile)), "cyrillic");
    EXPECT_NE(capture.log.find(std::string(kArchiveName) + "  .....  ok\r\n"), std::string::npos);
}

TEST_F(CodepageTest, UnconvertibleArchiveNameFailsItsEntryWithAWarning)
{
    // 0x98 is no character in cp1251.
    TempDir dir;
    std::vector<CraftFile> files = {{"cp\\bad\x98.txt", "x", false}, {"cp\\good.txt", "y", false}};
    WriteBytes(dir.Sub("in.pak"), CraftArchive(files));
    MakeFolders(dir.Sub("out"));
    ReportCapture capture;
    CurrentDirGuard cd(dir.Sub("out"));
    EXPECT_EQ(UnpackArchive(dir.Sub("in.pak").c_str()), 0);
    EXPECT_EQ(capture.log, "\r\ncp\\bad\x98.txt  .....  FAILED\r\ncp\\good.txt  .....  ok\r\n"
                           "\r\ndone: 2 files.\r\nsize: 1 (0.00MB) written.\r\n\r\n1 errors found!\r\n");
    EXPECT_FALSE(capture.warnings.empty());
    EXPECT_EQ(ListTree(dir.Sub("out")), (std::vector<std::string>{"cp/", "cp/good.txt"}));
}

TEST_F(CodepageTest, UnconvertibleHostNameFailsItsEntryWithAWarning)
{
    // A host name that is not UTF-8 cannot be put into cp1251.
    TempDir dir;
    WriteBytes(dir.Sub("src/cp/bad\xFF.txt"), "x");
    WriteBytes(dir.Sub("src/cp/good.txt"), "y");
    ReportCapture capture;
    CurrentDirGuard cd(dir.Sub("src"));
    EXPECT_EQ(PackFolder("cp", dir.Sub("game.pak").c_str(), "txt", nullptr), 0);
    EXPECT_NE(capture.log.find("  .....  FAILED\r\n"), std::string::npos) << capture.log;
    EXPECT_NE(capture.log.find("cp\\good.txt  .....  ok"), std::string::npos) << capture.log;
    const std::string closing = "\r\n1 errors found!\r\n";
    ASSERT_GE(capture.log.size(), closing.size());
    EXPECT_EQ(capture.log.substr(capture.log.size() - closing.size()), closing);
    EXPECT_FALSE(capture.warnings.empty());
}

// Only single-byte code pages whose lower half is ASCII can carry names: a byte of a
// multi-byte letter could read as a letter (which lower-casing changes) or a backslash.
TEST(CodepageChoiceTest, CodePagesAreCheckedByWhatTheyAre)
{
    const char* const kMultiByte = "it is not a single-byte code page (its characters may take several bytes)";
    const char* const kNotAscii = "its bytes 0x00 to 0x7F are not ASCII";
    struct Case {
        const char* codepage;
        const char* reason;  // null: accepted
    };
    const Case cases[] = {
        {"cp1251", nullptr},
        {"CP1251", nullptr},
        {"windows-1251", nullptr},
        {"1251", nullptr},
        {"cp866", nullptr},
        {"koi8-r", nullptr},
        {"iso-8859-5", nullptr},
        {"cp1252", nullptr},
        {"cp932", kMultiByte},
        {"cp936", kMultiByte},
        {"cp949", kMultiByte},
        {"cp950", kMultiByte},
        {"shift_jis", kMultiByte},
        {"utf-8", kMultiByte},
        {"utf-16", kMultiByte},
        {"utf-7", kMultiByte},
        {"iso-2022-jp", kMultiByte},
        {"cp037", kNotAscii},
        {"viscii", kNotAscii},
        {"klingon", "this system cannot convert it"},
        {"cp99999", "this system cannot convert it"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(SetNameCodepage("cp866"), 1);
        std::string reason;
        EXPECT_EQ(SetNameCodepage(c.codepage, &reason), c.reason ? 0 : 1) << c.codepage;
        if (c.reason) {
            EXPECT_EQ(reason, c.reason) << c.codepage;
            EXPECT_STREQ(NameCodepage(), "cp866") << c.codepage << ": a refused code page keeps the one before";
        } else {
            EXPECT_STREQ(NameCodepage(), c.codepage);
        }
    }
    SetNameCodepage(nullptr);
    EXPECT_STREQ(NameCodepage(), "");
}

}  // namespace

#endif  // !_WIN32
