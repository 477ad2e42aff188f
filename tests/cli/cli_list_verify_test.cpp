// pak list and pak verify: the listing's layout, good and damaged archives, quiet verification.
#include <gtest/gtest.h>

#include <cstdio>

#include "cli/pak_process.h"
#include "cli/sample_folder.h"
#include "support/test_support.h"

namespace {

// Runs pak's list and verify commands through RunPak and compares the exit code, standard output
// and standard error with the expected text. The list tests build their archives from handmade
// records, so offsets, sizes and ratios can be picked freely and the data is filler. The verify
// tests start from an archive that pak itself packed in SetUp, then flip a byte or cut the end
// before verify runs. Expected text passes through HostLines before it is compared with pak's
// output.
std::string Hex(uint32_t value)
{
    // Ten characters and the closing zero take 11 of the 16 bytes; 42 gives 0x0000002a.
    char text[16];
    snprintf(text, sizeof text, "0x%08x", (unsigned)value);
    return text;
}

// Records whose data need not be real: list reads only the index.
const std::vector<CraftRecord> kListedRecords = {
    {1, 28, 250, 1000, "data\\a.txt"},
    {0, 278, 100, 100, "data\\b.ogg"},
    {1, 378, 0, 0, "data\\empty.txt"},
    {1, 378, 18, 10, "data\\grown.bin"},
};

// The filler is 250 + 100 + 18 = 368 bytes, so after the 28-byte header the index starts at 396.
// The names take 48 of the index's 116 bytes, leaving 17 for each of the four records. A ratio is
// stored size over size: 250 of 1000 is 25%, 18 of 10 is 180%, and an empty entry shows 100%.
TEST(ListTest, HeaderSummaryThenOneLinePerEntry)
{
    TempDir dir;
    std::string bytes = CraftArchiveFromRecords(kListedRecords, std::string(368, 'z'));
    WriteBytes(dir.Sub("game.pak"), bytes);
    // Packed size, checksum and protection word are read back from the crafted bytes, so the
    // expected text follows them.
    ArchiveView view = ReadArchive(bytes);
    PakRun run = RunPak({"list", "game.pak"}, dir.path);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, HostLines("archive: game.pak\n"
                                 "version: 2\n"
                                 "length: " + std::to_string(bytes.size()) + " bytes\n"
                                 "files: 4\n"
                                 "fat offset: 396\n"
                                 "fat packed size: " + std::to_string(view.header.fat_packed_size) + "\n"
                                 "fat size: 116\n"
                                 "fat checksum: " + Hex(view.header.fat_checksum) + "\n"
                                 "protection word: " + Hex(view.header.protection_word) + "\n"
                                 // The crafted word is not the one an empty password gives.
                                 "protected: yes (packed with a password)\n"
                                 "\n"
                                 "method         offset       size     stored  ratio  name\n"
                                 "compressed         28       1000        250    25%  data\\a.txt\n"
                                 "stored            278        100        100   100%  data\\b.ogg\n"
                                 "compressed        378          0          0   100%  data\\empty.txt\n"
                                 "compressed        378         10         18   180%  data\\grown.bin\n"));
}

// A version 1 header is 24 bytes, four fewer than version 2, so the data starts at 24.
TEST(ListTest, VersionOneHasNoProtectionWord)
{
    TempDir dir;
    WriteBytes(dir.Sub("old.pak"), CraftArchiveFromRecords({{0, 24, 2, 2, "a\\b"}}, "hi", 1));
    PakRun run = RunPak({"list", "old.pak"}, dir.path);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, HostLines("version: 1\n"))) << run.out;
    EXPECT_TRUE(Contains(run.out, HostLines("protection word: none (version 1)\n"))) << run.out;
    EXPECT_TRUE(Contains(run.out, HostLines("stored             24          2          2   100%  a\\b\n"))) << run.out;
}

// Protection words made here from the published mask and the hash of "secret" (2867, from
// an independent implementation of the published hash), not by pak: the word of the mask
// alone is an archive without a password, and verify takes "secret" for the other.
TEST(ListTest, ProtectionWordsMadeOutsideTheTool)
{
    TempDir dir;
    std::vector<CraftRecord> records = {{0, 28, 2, 2, "a\\b"}};
    std::string fat = EncodeFat(records);
    std::string packed = ZlibCompress(fat);
    uint32_t open_word = ByteSum(packed) ^ (uint32_t)packed.size() ^ (uint32_t)fat.size() ^ kPublishedProtectionMask;
    WriteBytes(dir.Sub("open.pak"), AssembleArchive(2, 1, "hi", packed, (int32_t)fat.size(), open_word));
    WriteBytes(dir.Sub("locked.pak"), AssembleArchive(2, 1, "hi", packed, (int32_t)fat.size(), open_word ^ 2867u));
    EXPECT_TRUE(Contains(RunPak({"list", "open.pak"}, dir.path).out, HostLines("\nprotected: no\n")));
    EXPECT_TRUE(Contains(RunPak({"list", "locked.pak"}, dir.path).out,
                         HostLines("\nprotected: yes (packed with a password)\n")));
    PakRun good = RunPak({"verify", "-q", "--password-env", "PW", "locked.pak"}, dir.path, {{"PW", "secret"}});
    EXPECT_EQ(good.exit_code, 0) << good.err;
    PakRun wrong = RunPak({"verify", "-q", "--password-env", "PW", "locked.pak"}, dir.path, {{"PW", "Secret"}});
    EXPECT_EQ(wrong.exit_code, 1);
    EXPECT_TRUE(Contains(wrong.err, "ERROR: the password does not match the protection word.")) << wrong.err;
}

TEST(ListTest, SomethingElseFailsOnStandardError)
{
    TempDir dir;
    // The byte after "PAK" is the version, here 7. At 35 bytes the text is longer than the 28-byte
    // header, so it is not reported as cut short.
    WriteBytes(dir.Sub("notes.pak"), "PAK\x07 and then nothing of an archive");
    PakRun run = RunPak({"list", "notes.pak"}, dir.path);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, HostLines("ERROR: unknown header.\n"
                                 "pak: cannot read archive 'notes.pak': not a PAK archive of a known version (version 7)\n"));
}

class VerifyTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        WriteSampleFolder(dir.Sub("Data"));
        ASSERT_EQ(RunPak({"pack", "Data", "game.pak"}, dir.path).exit_code, 0);
    }

    // Flips one byte in the middle of the entry's stored data.
    void DamageEntry(const std::string& name)
    {
        // Only data changes, not the index or the length, so the archive still opens and the
        // entry's own check has to fail. The entry must exist and hold data: an unknown name
        // changes nothing. A second call for the same entry would undo the first.
        std::string bytes = ReadBytes(dir.Sub("game.pak"));
        for (const CraftRecord& record : ReadArchive(bytes).records)
            if (record.name == name)
                bytes[record.ofs + record.szc / 2] ^= 0x5A;
        WriteBytes(dir.Sub("game.pak"), bytes);
    }

    TempDir dir;
};

TEST_F(VerifyTest, GoodArchivePasses)
{
    PakRun run = RunPak({"verify", "game.pak"}, dir.path);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(Contains(run.out, HostLines("data\\readme.txt  .....  ok\n"))) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - HostLines("\nVerify successful!\n").size()),
              HostLines("\nVerify successful!\n"));
}

TEST_F(VerifyTest, DamagedEntryFails)
{
    DamageEntry("data\\readme.txt");
    PakRun run = RunPak({"verify", "game.pak"}, dir.path);
    EXPECT_EQ(run.exit_code, 1);
    // The bad entry's line is an error line: standard error; the rest of the log stays on standard output.
    EXPECT_FALSE(Contains(run.out, "BAD")) << run.out;
    // One bad entry does not end the run: other entries still get their lines, and the count
    // follows.
    EXPECT_TRUE(Contains(run.out, HostLines("data\\sub\\deep\\file.txt  .....  ok\n"))) << run.out;
    EXPECT_TRUE(Contains(run.out, HostLines("\n1 errors found!\n"))) << run.out;
    EXPECT_EQ(run.err.find("data\\readme.txt  .....  BAD: "), 0u) << run.err;
    EXPECT_TRUE(Contains(run.err, HostLines("\npak: archive 'game.pak' did not pass verification\n"))) << run.err;
}

TEST_F(VerifyTest, QuietVerifyShowsOnlyTheBadEntry)
{
    DamageEntry("data\\readme.txt");
    PakRun run = RunPak({"verify", "-q", "game.pak"}, dir.path);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.find("data\\readme.txt  .....  BAD: "), 0u) << run.err;
    std::string tail = HostLines("\npak: archive 'game.pak' did not pass verification\n");
    // Keeps the subtraction below from wrapping around when standard error is shorter than the
    // tail.
    ASSERT_GT(run.err.size(), tail.size());
    EXPECT_EQ(run.err.substr(run.err.size() - tail.size()), tail);
    // The tail opens with the line end that closes the BAD line. If that is the first line end
    // found, only one line stands before pak's message.
    EXPECT_EQ(run.err.find(kPakLineEnd), run.err.size() - tail.size()) << "exactly two lines: " << run.err;
}

TEST_F(VerifyTest, TruncatedArchiveFails)
{
    // The index lies at the end of the archive, so losing five bytes leaves the header whole and
    // cuts the index.
    std::string bytes = ReadBytes(dir.Sub("game.pak"));
    WriteBytes(dir.Sub("game.pak"), bytes.substr(0, bytes.size() - 5));
    PakRun run = RunPak({"verify", "game.pak"}, dir.path);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, HostLines("ERROR: broken FAT.\n"
                                 "pak: cannot read archive 'game.pak': the archive is cut short (" +
                                 std::to_string(bytes.size() - 5) + " bytes; its index ends at byte " +
                                 std::to_string(bytes.size()) + ")\n"));
}

}  // namespace
