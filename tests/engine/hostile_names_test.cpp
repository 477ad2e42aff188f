// Entry names that would write outside the output folder: each fails its entry, creates
// nothing anywhere, and leaves the other entries alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/unpacking/unpacker.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The final component of every hostile name: unlikely to exist anywhere by chance.
const char kMark[] = "pak-hostile-mark.txt";

struct HostileCase {
    const char* what;
    std::string name;
};

std::vector<HostileCase> HostileCases()
{
    std::string m = kMark;
    return {
        {"empty", ""},
        {"backslash root", "\\" + m},
        {"slash root", "/" + m},
        {"network share", "\\\\server\\share\\" + m},
        {"drive relative", "c:" + m},
        {"drive absolute", "C:\\" + m},
        {"drive with slash", "z:/" + m},
        {"parent", ".."},
        {"parent then file", "..\\" + m},
        {"parent with slash", "../" + m},
        {"two parents", "..\\..\\" + m},
        {"parent inside", "a\\..\\" + m},
        {"climbs out from inside", "a\\..\\..\\" + m},
        {"climbs out with slashes", "a/../../" + m},
        {"mixed separators", "a\\b/../../..\\" + m},
        {"parent as last component", "a\\b\\.."},
        {"deep climb", "..\\..\\..\\..\\..\\..\\..\\..\\tmp\\" + m},
        // Control bytes would forge log lines or move a terminal's cursor.
        {"escape sequence", "\x1b[2J" + m},
        {"line break", "a\r\nok\r\n" + m},
        {"tab", "a\t" + m},
    };
}

class HostileNameTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileNameTest, FailsTheEntryAndCreatesNothing)
{
    const HostileCase& c = GetParam();
    TempDir dir;  // dir/in.pak and dir/out; dir is the output folder's parent
    MakeFolders(dir.Sub("out"));
    std::string archive = dir.Sub("in.pak");
    WriteBytes(archive, CraftArchive({{"before.txt", "first", false},
                                      {c.name, "hostile data, stored", false},
                                      {c.name, std::string(300, 'h'), true},
                                      {"after.txt", "last", true}}));
    std::vector<std::string> parent_before = ListTree(dir.path);
    std::string grandparent = fs::path(dir.path).parent_path().string();
    ASSERT_FALSE(FileExists(grandparent + "/" + kMark)) << "a file left by another run is in the way";

    ReportCapture capture;
    int result;
    {
        CurrentDirGuard in_out(dir.Sub("out"));
        result = UnpackArchive(archive.c_str());
    }

    EXPECT_EQ(result, 0);
    EXPECT_EQ(capture.log, "\r\nbefore.txt  .....  ok\r\n" + c.name + "  .....  FAILED\r\n" + c.name +
                               "  .....  FAILED\r\nafter.txt  .....  ok\r\n\r\ndone: 4 files.\r\n"
                               "size: 9 (0.00MB) written.\r\n\r\n2 errors found!\r\n");
    std::vector<std::string> parent_after = parent_before;
    parent_after.push_back("out/after.txt");
    parent_after.push_back("out/before.txt");
    std::sort(parent_after.begin(), parent_after.end());
    EXPECT_EQ(ListTree(dir.path), parent_after) << "only the two good entries may appear";
    // The folders above are shared with other tests: look only for the mark there.
    EXPECT_FALSE(FileExists(grandparent + "/" + kMark));
    EXPECT_FALSE(FileExists(std::string("/") + kMark));
    EXPECT_EQ(NameIsSafe(c.name.c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(Names, HostileNameTest, ::testing::ValuesIn(HostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             std::string id;
                             for (char ch : std::string(info.param.what))
                                 id += std::isalnum((unsigned char)ch) ? ch : '_';
                             return id;
                         });

// Names that look odd but stay inside the output folder are not refused.
TEST(HostileNames, DotsThatDoNotClimbAreAccepted)
{
    for (const char* name : {"a..b\\c.txt", "..a\\b.txt", ".hidden", "a\\.\\b.txt"})
        EXPECT_EQ(NameIsSafe(name), 1) << name;
}

}  // namespace
