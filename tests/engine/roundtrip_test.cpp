// Packing a folder and unpacking the archive gives back every file under its lower-cased name.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/packing/packer.h"
#include "engine/format/pak_format.h"
#include "engine/unpacking/unpacker.h"
#include "support/test_support.h"

namespace {

// The seed is fixed, so the same arguments give the same content on each run. An alphabet of 4
// draws from a to d and compresses well; 256 takes the low byte of each draw, which hardly
// compresses at all.
std::string Bytes(size_t n, unsigned seed, int alphabet)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = (char)(alphabet >= 256 ? rng() & 0xFF : 'a' + rng() % alphabet);
    return s;
}

// Packs root/src/<folder> to root/game.pak, unpacks it into root/out; returns the unpack log.
std::string PackAndUnpack(const TempDir& root, const char* folder, const char* list, const char* password,
                          int* pack_result, int* unpack_result)
{
    // The entry table is global, so entries left by an earlier call are dropped before packing
    // fills it again.
    ReleaseEntryTable();
    std::string archive = root.Sub("game.pak");
    {
        // This capture ends with its block, so the log returned below holds only what unpacking
        // reported.
        ReportCapture capture;
        CurrentDirGuard cd(root.Sub("src"));
        *pack_result = PackFolder(folder, archive.c_str(), list, password);
    }
    MakeFolders(root.Sub("out"));
    ReportCapture capture;
    // The archive's names are relative, so the current directory decides where the files land.
    CurrentDirGuard cd(root.Sub("out"));
    *unpack_result = UnpackArchive(archive.c_str());
    return capture.log;
}

// The expected names, lowered here rather than with the engine's helper: A to Z only.
std::string LowerAsciiCopy(std::string s)
{
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = (char)(c + ('a' - 'A'));
    }
    return s;
}

TEST(RoundTrip, FilesComeBackUnderLowerCasedNames)
{
    TempDir root;
    // The "ogg" in the list below must match Theme.OGG despite its case. An empty file goes
    // through both the compressed and the stored path, and big.txt ends 17 bytes past 2 MiB.
    std::map<std::string, std::string> files = {
        {"Data/Sub/File.TXT", Bytes(5000, 1, 4)},
        {"Data/Music/Theme.OGG", Bytes(7000, 2, 256)},
        {"Data/empty.txt", ""},
        {"Data/empty.ogg", ""},
        {"Data/bin/noise.bin", Bytes(100000, 3, 256)},
        {"Data/big.txt", Bytes(2 * 1048576 + 17, 4, 3)},
        {"Data/a/b/c/d/e/deep.dat", "deep"},
        {"Data/.hidden", "h"},
    };
    for (const auto& f : files)
        WriteBytes(root.Sub("src/" + f.first), f.second);
    // Neither the .pak file nor the folders without files are in the map, so the exact tree
    // comparison below fails if one comes back.
    WriteBytes(root.Sub("src/Data/old.pak"), "not packed");
    MakeFolders(root.Sub("src/Data/EmptyFolder/Inner"));

    int packed = 0, unpacked = 0;
    std::string log = PackAndUnpack(root, "Data", "wav ogg ym jpg png zip", "pw", &packed, &unpacked);
    ASSERT_EQ(packed, 1);
    EXPECT_EQ(unpacked, 1) << log;

    std::vector<std::string> expected_tree;
    long long total = 0;
    for (const auto& f : files) {
        std::string lower = LowerAsciiCopy(f.first);
        EXPECT_EQ(ReadBytes(root.Sub("out/" + lower)), f.second) << lower;
        expected_tree.push_back(lower);
        // Each slash ends one parent folder: "data/sub/file.txt" adds "data/" and "data/sub/".
        for (size_t slash = lower.find('/'); slash != std::string::npos; slash = lower.find('/', slash + 1))
            expected_tree.push_back(lower.substr(0, slash + 1));
        total += (long long)f.second.size();
    }
    // Files in one folder add it repeatedly, and unique drops only neighbouring duplicates, so the
    // sort must come first.
    std::sort(expected_tree.begin(), expected_tree.end());
    expected_tree.erase(std::unique(expected_tree.begin(), expected_tree.end()), expected_tree.end());
    EXPECT_EQ(ListTree(root.Sub("out")), expected_tree);

    std::string tail = "\r\ndone: " + std::to_string(files.size()) + " files.\r\nsize: " + std::to_string(total) +
                       " (" + Megabytes(total) + "MB) written.\r\n\r\nUnpack successful!\r\n";
    // With a shorter log the subtraction below would wrap around and substr would throw.
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
    EXPECT_EQ(log.find("FAILED"), std::string::npos);
}

TEST(RoundTrip, UnpackingTwiceOverwritesWithTheSameFiles)
{
    TempDir root;
    WriteBytes(root.Sub("src/d/x.txt"), "once");
    int packed = 0, unpacked = 0;
    PackAndUnpack(root, "d", "", nullptr, &packed, &unpacked);
    ASSERT_EQ(unpacked, 1);
    // The output of the first round is still in place, so this unpack has to write over an
    // existing file.
    PackAndUnpack(root, "d", "", nullptr, &packed, &unpacked);
    EXPECT_EQ(unpacked, 1);
    EXPECT_EQ(ListTree(root.Sub("out")), (std::vector<std::string>{"d/", "d/x.txt"}));
    EXPECT_EQ(ReadBytes(root.Sub("out/d/x.txt")), "once");
}

#ifndef _WIN32
TEST(RoundTrip, HighByteNamesKeepTheirBytes)
{
    TempDir root;
    // In Latin-1, 0xC0 is a capital letter with 0xE0 as its small form, so lowering by such a code
    // page would change the name. Only D, F and TXT may change.
    const std::string name = "D\xC0\xE9/F\xFF.TXT";
    WriteBytes(root.Sub("src/" + name), "bytes");
    int packed = 0, unpacked = 0;
    PackAndUnpack(root, "D\xC0\xE9", "", nullptr, &packed, &unpacked);
    ASSERT_EQ(packed, 1);
    ASSERT_EQ(unpacked, 1);
    // The archive keeps names with backslashes, while the unpacked path uses slashes, so both
    // forms are checked.
    ArchiveView view = ReadArchive(ReadBytes(root.Sub("game.pak")));
    ASSERT_EQ(view.records.size(), 1u);
    EXPECT_EQ(view.records[0].name, "d\xC0\xE9\\f\xFF.txt");
    EXPECT_EQ(ReadBytes(root.Sub("out/d\xC0\xE9/f\xFF.txt")), "bytes");
}
#endif

}  // namespace
