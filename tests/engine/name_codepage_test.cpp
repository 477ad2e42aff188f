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
    // A copy, not the pointer setlocale returns: that string may be overwritten by the next
    // setlocale call, and SetUp makes one before TearDown needs the old name.
    std::string saved_locale;
    void SetUp() override
    {
        ReleaseEntryTable();
        const char* current = setlocale(LC_CTYPE, nullptr);
        saved_locale = current ? current : "C";
        // A skip leaves SetUp at once, but TearDown still runs. It therefore has to cope with a
        // locale that was never changed, and with one changed just before the code page was
        // refused.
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
// The dot ends the last hex escape, which would otherwise swallow any hex digits that followed it.
const char* const kHostFile = "\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB.TXT";
// Packing turns the slash into a backslash and lower-cases the ASCII letters, so .TXT becomes
// .txt. The Cyrillic capital stays a capital: \xD0\xA4 on the host is \xD4 here, not its small
// form \xF4.
const char* const kArchiveName = "\xC4\xE0\xED\xED\xFB\xE5\\\xD4\xE0\xE9\xEB.txt";
const char* const kUnpackedFile = "\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB.txt";

// One file goes through a full round trip: UTF-8 path on disk, cp1251 name in the archive, UTF-8
// path again. The inner block ends the first capture and working directory before the unpack sets
// up its own.
TEST_F(CodepageTest, NamesAreConvertedBothWays)
{
    TempDir dir;
    WriteBytes(dir.Sub(std::string("src/") + kHostFolder + "/" + kHostFile), "cyrillic");
    {
        ReportCapture capture;
        CurrentDirGuard cd(dir.Sub("src"));
        ASSERT_EQ(PackFolder(kHostFolder, dir.Sub("game.pak").c_str(), "", nullptr), 1) << capture.log;
        // The log carries the archive's form of the name, raw cp1251 bytes included, not the UTF-8
        // one.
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
    // The folder comes back under its original UTF-8 name, while the file has the lower-case
    // extension, because the case is lost when packing.
    EXPECT_EQ(ReadBytes(dir.Sub(std::string("out/") + kHostFolder + "/" + kUnpackedFile)), "cyrillic");
    EXPECT_NE(capture.log.find(std::string(kArchiveName) + "  .....  ok\r\n"), std::string::npos);
}

// Every letter of cp1251's upper half, both ways. The expected bytes come from Python's
// own cp1251 codec (bytes 0x80 to 0xFF but 0x98, which is no character, decoded and
// encoded as UTF-8), computed once and pasted here.
TEST_F(CodepageTest, UpperHalfMatchesAnIndependentTable)
{
    // Seven rows of 16 bytes and one of 15 make 127, which is the 128 upper bytes less 0x98. The
    // length is given by hand and must change with the table.
    const std::string cp1251(
        "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F"
        "\x90\x91\x92\x93\x94\x95\x96\x97\x99\x9A\x9B\x9C\x9D\x9E\x9F\xA0"
        "\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF\xB0"
        "\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9\xBA\xBB\xBC\xBD\xBE\xBF\xC0"
        "\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF\xD0"
        "\xD1\xD2\xD3\xD4\xD5\xD6\xD7\xD8\xD9\xDA\xDB\xDC\xDD\xDE\xDF\xE0"
        "\xE1\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF\xF0"
        "\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF",
        127);
    // 109 of the characters take two bytes and 18 take three, so 218 + 54 = 272. Rows may break
    // inside a character, since adjacent literals are joined.
    const std::string utf8(
        "\xD0\x82\xD0\x83\xE2\x80\x9A\xD1\x93\xE2\x80\x9E\xE2\x80\xA6\xE2\x80\xA0\xE2\x80"
        "\xA1\xE2\x82\xAC\xE2\x80\xB0\xD0\x89\xE2\x80\xB9\xD0\x8A\xD0\x8C\xD0\x8B\xD0\x8F"
        "\xD1\x92\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\xA2\xE2\x80\x93"
        "\xE2\x80\x94\xE2\x84\xA2\xD1\x99\xE2\x80\xBA\xD1\x9A\xD1\x9C\xD1\x9B\xD1\x9F\xC2"
        "\xA0\xD0\x8E\xD1\x9E\xD0\x88\xC2\xA4\xD2\x90\xC2\xA6\xC2\xA7\xD0\x81\xC2\xA9\xD0"
        "\x84\xC2\xAB\xC2\xAC\xC2\xAD\xC2\xAE\xD0\x87\xC2\xB0\xC2\xB1\xD0\x86\xD1\x96\xD2"
        "\x91\xC2\xB5\xC2\xB6\xC2\xB7\xD1\x91\xE2\x84\x96\xD1\x94\xC2\xBB\xD1\x98\xD0\x85"
        "\xD1\x95\xD1\x97\xD0\x90\xD0\x91\xD0\x92\xD0\x93\xD0\x94\xD0\x95\xD0\x96\xD0\x97"
        "\xD0\x98\xD0\x99\xD0\x9A\xD0\x9B\xD0\x9C\xD0\x9D\xD0\x9E\xD0\x9F\xD0\xA0\xD0\xA1"
        "\xD0\xA2\xD0\xA3\xD0\xA4\xD0\xA5\xD0\xA6\xD0\xA7\xD0\xA8\xD0\xA9\xD0\xAA\xD0\xAB"
        "\xD0\xAC\xD0\xAD\xD0\xAE\xD0\xAF\xD0\xB0\xD0\xB1\xD0\xB2\xD0\xB3\xD0\xB4\xD0\xB5"
        "\xD0\xB6\xD0\xB7\xD0\xB8\xD0\xB9\xD0\xBA\xD0\xBB\xD0\xBC\xD0\xBD\xD0\xBE\xD0\xBF"
        "\xD1\x80\xD1\x81\xD1\x82\xD1\x83\xD1\x84\xD1\x85\xD1\x86\xD1\x87\xD1\x88\xD1\x89"
        "\xD1\x8A\xD1\x8B\xD1\x8C\xD1\x8D\xD1\x8E\xD1\x8F",
        272);
    std::string archive, host;
    ASSERT_EQ(HostToArchiveName(utf8, &archive), 1);
    EXPECT_EQ(archive, cp1251);
    ASSERT_EQ(ArchiveToHostName(cp1251, &host), 1);
    EXPECT_EQ(host, utf8);
    // The lower half is ASCII in both: names keep their separators and letters.
    ASSERT_EQ(HostToArchiveName("Data/Sub\\a.TXT", &archive), 1);
    // Conversion alone neither lower-cases nor swaps separators. The string still held the 127
    // bytes of the first call, so equality also shows that the output is replaced, not appended
    // to.
    EXPECT_EQ(archive, "Data/Sub\\a.TXT");
}

TEST_F(CodepageTest, UnconvertibleArchiveNameFailsItsEntryWithAWarning)
{
    // 0x98 is no character in cp1251.
    TempDir dir;
    // The bad entry comes first, so the good one shows that a failed name does not end the unpack.
    std::vector<CraftFile> files = {{"cp\\bad\x98.txt", "x", false}, {"cp\\good.txt", "y", false}};
    WriteBytes(dir.Sub("in.pak"), CraftArchive(files));
    MakeFolders(dir.Sub("out"));
    ReportCapture capture;
    CurrentDirGuard cd(dir.Sub("out"));
    EXPECT_EQ(UnpackArchive(dir.Sub("in.pak").c_str()), 0);
    // Both entries count as files, but the size is 1 because just the "y" of good.txt was written.
    // The failed line repeats the stored name, byte 0x98 and all.
    EXPECT_EQ(capture.log, "\r\ncp\\bad\x98.txt  .....  FAILED\r\ncp\\good.txt  .....  ok\r\n"
                           "\r\ndone: 2 files.\r\nsize: 1 (0.00MB) written.\r\n\r\n1 errors found!\r\n");
    EXPECT_FALSE(capture.warnings.empty());
    EXPECT_EQ(ListTree(dir.Sub("out")), (std::vector<std::string>{"cp/", "cp/good.txt"}));
}

TEST_F(CodepageTest, UnconvertibleHostNameFailsItsEntryWithAWarning)
{
    // A host name that is not UTF-8 cannot be put into cp1251.
    TempDir dir;
    // 0xFF occurs nowhere in valid UTF-8, so this name has no reading as characters.
    WriteBytes(dir.Sub("src/cp/bad\xFF.txt"), "x");
    WriteBytes(dir.Sub("src/cp/good.txt"), "y");
    ReportCapture capture;
    CurrentDirGuard cd(dir.Sub("src"));
    // The result is 0 even though good.txt is packed: one failed entry is enough.
    EXPECT_EQ(PackFolder("cp", dir.Sub("game.pak").c_str(), "txt", nullptr), 0);
    EXPECT_NE(capture.log.find("  .....  FAILED\r\n"), std::string::npos) << capture.log;
    EXPECT_NE(capture.log.find("cp\\good.txt  .....  ok"), std::string::npos) << capture.log;
    const std::string closing = "\r\n1 errors found!\r\n";
    // Without this check a shorter log would make the subtraction below wrap around, and substr
    // would throw instead of the test failing cleanly.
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
    // The first four are spellings of one code page. The 7-bit encodings utf-7 and iso-2022-jp are
    // refused as well, because they spell one character with several bytes.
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
        // Each case starts from a known code page; otherwise a refusal would leave whichever one
        // the previous case had set.
        ASSERT_EQ(SetNameCodepage("cp866"), 1);
        std::string reason;
        EXPECT_EQ(SetNameCodepage(c.codepage, &reason), c.reason ? 0 : 1) << c.codepage;
        if (c.reason) {
            EXPECT_EQ(reason, c.reason) << c.codepage;
            EXPECT_STREQ(NameCodepage(), "cp866") << c.codepage << ": a refused code page keeps the one before";
        } else {
            // The name is reported as it was given: "CP1251" and "1251" are not reduced to a
            // common spelling.
            EXPECT_STREQ(NameCodepage(), c.codepage);
        }
    }
    // This test has no fixture to clear the setting, which would otherwise carry over into later
    // tests. With none set, the name reads as an empty string, not null.
    SetNameCodepage(nullptr);
    EXPECT_STREQ(NameCodepage(), "");
}

}  // namespace

#endif  // !_WIN32
