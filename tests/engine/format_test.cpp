// Archive records: header images, the FAT byte sum, the password hash and protection word,
// and the entry table's claim, growth and release.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/format/pak_format.h"
#include "engine/unpacking/unpacker.h"
#include "support/test_support.h"

namespace {

TEST(HeaderImage, EncodesEveryFieldLittleEndian)
{
    ArchiveHeader header{{'P', 'A', 'K'}, 2, 3, 0x01020304, 77, 0x7FFFFFFF, 0xFFFFFFFEu, 0x80000001u};
    uint8_t image[kHeaderSizeV2];
    EncodeHeader(&header, image);
    EXPECT_EQ(std::string((const char*)image, kHeaderSizeV2),
              EncodeHeaderBytes(2, 3, 0x01020304, 77, 0x7FFFFFFF, 0xFFFFFFFEu, 0x80000001u));
}

TEST(HeaderImage, DecodesVersionOneWithoutProtectionWord)
{
    std::string bytes = EncodeHeaderBytes(1, 5, 100, 20, 90, 1234);
    ASSERT_EQ(bytes.size(), (size_t)kHeaderSizeV1);
    ArchiveHeader header{};
    header.protection_word = 0xDEADBEEF;
    DecodeHeader((const uint8_t*)bytes.data(), kHeaderSizeV1, &header);
    EXPECT_EQ(std::string(header.magic, 3), "PAK");
    EXPECT_EQ(header.version, 1);
    EXPECT_EQ(header.file_count, 5);
    EXPECT_EQ(header.fat_offset, 100);
    EXPECT_EQ(header.fat_packed_size, 20);
    EXPECT_EQ(header.fat_size, 90);
    EXPECT_EQ(header.fat_checksum, 1234u);
    EXPECT_EQ(header.protection_word, 0u);
}

TEST(HeaderImage, ReadHeaderFillsRecordFromVersionOneFile)
{
    TempDir dir;
    WriteBytes(dir.Sub("v1.pak"), EncodeHeaderBytes(1, 0, 24, 0, 0, 0));
    g_archive_header.protection_word = 0xDEADBEEF;
    FILE* file = fopen(dir.Sub("v1.pak").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadHeader(file), 1);
    fclose(file);
    EXPECT_EQ(g_archive_header.version, 1);
    EXPECT_EQ(g_archive_header.fat_offset, 24);
    EXPECT_EQ(g_archive_header.protection_word, 0u);
}

TEST(HeaderImage, ReadHeaderLeavesRecordAloneOnWrongMagic)
{
    TempDir dir;
    WriteBytes(dir.Sub("bad.pak"), "pak" + EncodeHeaderBytes(2, 1, 28, 1, 1, 1).substr(3));
    g_archive_header.file_count = 4242;
    FILE* file = fopen(dir.Sub("bad.pak").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadHeader(file), 0);
    fclose(file);
    EXPECT_EQ(g_archive_header.file_count, 4242);
}

TEST(FatChecksumTest, SumsUnsignedBytes)
{
    EXPECT_EQ(FatChecksum((const uint8_t*)"abc", 3), 294u);
    const uint8_t ff = 0xFF;
    EXPECT_EQ(FatChecksum(&ff, 1), 255u);
    EXPECT_EQ(FatChecksum(nullptr, 0), 0u);
}

TEST(FatChecksumTest, WrapsAtTwoToThe32)
{
    // 16843010 bytes of 0xFF add up to 2^32 + 254.
    std::vector<uint8_t> bytes(16843010, 0xFF);
    EXPECT_EQ(FatChecksum(bytes.data(), bytes.size()), 254u);
}

TEST(PasswordHashTest, MatchesThePublishedConstants)
{
    // The values a game-side reader computes with the shift moduli 7 and 13.
    ASSERT_EQ(kPasswordShiftModulus, 7);
    ASSERT_EQ(kPasswordIndexModulus, 13);
    struct Case {
        const char* text;
        int32_t hash;
    } cases[] = {
        {nullptr, 0},
        {"", 0},
        {"a", 97},
        {"\xC0", -64},
        {"ab", 167},
        {"password", 5636},
        {"\xF1\xE5\xEA\xF0\xE5\xF2", 101},
        {"0123456789abcdefghijklmnopqrstuvwxyzABCD", -585178853},
        {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
         "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF",
         594090046},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PasswordHash(c.text), c.hash) << (c.text ? c.text : "(null)");
}

TEST(PasswordHashTest, ProtectionWordCombinesFatFieldsHashAndMask)
{
    EXPECT_EQ(kProtectionMask, 0x3C5A96E1u);
    ArchiveHeader header{{'P', 'A', 'K'}, 2, 7, 500, 0x1234, 0x5678, 0xCAFEBABEu, 0};
    EXPECT_EQ(ProtectionWord(&header, nullptr), 0xCAFEBABEu ^ 0x1234u ^ 0x5678u ^ kProtectionMask);
    EXPECT_EQ(ProtectionWord(&header, ""), 0xCAFEBABEu ^ 0x1234u ^ 0x5678u ^ kProtectionMask);
    EXPECT_EQ(ProtectionWord(&header, "password"), 0xCAFEBABEu ^ 0x1234u ^ 0x5678u ^ 5636u ^ kProtectionMask);
}

TEST(NameCaseTest, LowersOnlyAsciiLetters)
{
    char text[] = "Data\\Sub\\File.TXT \xC0\xDF\xE0 [Z]@";
    LowerAscii(text);
    EXPECT_STREQ(text, "data\\sub\\file.txt \xC0\xDF\xE0 [z]@");
    EXPECT_EQ(EqualsIgnoreAsciiCase("OGG", "ogg"), 1);
    EXPECT_EQ(EqualsIgnoreAsciiCase("\xC0", "\xE0"), 0);
    EXPECT_EQ(EqualsIgnoreAsciiCase("og", "ogg"), 0);
    EXPECT_EQ(EqualsIgnoreAsciiCase("@", "`"), 0);
}

TEST(EntryTableTest, ClaimRefusesATableThatHasStorage)
{
    ReleaseEntryTable();
    TableReleaser releaser;
    {
        ReportCapture capture;
        EXPECT_EQ(ClaimEntryTable("BUG#9\r\n"), 1);
        EXPECT_EQ(capture.log, "");
        EXPECT_EQ(g_entry_table.count, 0);
        EXPECT_EQ(g_entry_table.capacity, 0);
    }
    ASSERT_EQ(AppendNamedEntry("left\\over.txt", kScanGrowStep), 1);
    Entry* storage = g_entry_table.entries;
    ReportCapture capture;
    EXPECT_EQ(ClaimEntryTable("BUG#9\r\n"), 0);
    EXPECT_EQ(capture.log, "BUG#9\r\n");
    EXPECT_EQ(g_entry_table.entries, storage);
    ASSERT_EQ(g_entry_table.count, 1);
    EXPECT_STREQ(g_entry_table.entries[0].name, "left\\over.txt");
}

TEST(EntryTableTest, ScanStepGrowsBy1024)
{
    ReleaseEntryTable();
    TableReleaser releaser;
    ASSERT_EQ(ClaimEntryTable("BUG#9\r\n"), 1);
    ASSERT_EQ(ReserveEntryTable(1024), 1);
    EXPECT_EQ(g_entry_table.capacity, 1024);
    EXPECT_EQ(g_entry_table.count, 0);
    for (int i = 0; i < 1024; i++)
        ASSERT_EQ(AppendNamedEntry("f" + std::to_string(i), kScanGrowStep), 1);
    EXPECT_EQ(g_entry_table.capacity, 1024);
    ASSERT_EQ(AppendNamedEntry("f1024", kScanGrowStep), 1);
    EXPECT_EQ(g_entry_table.capacity, 2048);
    ASSERT_EQ(g_entry_table.count, 1025);
    // Entries moved by the growth keep their order and names.
    EXPECT_STREQ(g_entry_table.entries[0].name, "f0");
    EXPECT_STREQ(g_entry_table.entries[1023].name, "f1023");
    EXPECT_STREQ(g_entry_table.entries[1024].name, "f1024");
}

TEST(EntryTableTest, FatStepGrowsBy128FromNothing)
{
    ReleaseEntryTable();
    TableReleaser releaser;
    ASSERT_EQ(ClaimEntryTable("BUG#9\r\n"), 1);
    struct Step {
        int count_after;
        int capacity;
    } steps[] = {{1, 128}, {128, 128}, {129, 256}, {256, 256}, {257, 384}};
    int added = 0;
    for (const Step& s : steps) {
        while (added < s.count_after)
            ASSERT_EQ(AppendNamedEntry("n" + std::to_string(added++), kFatGrowStep), 1);
        EXPECT_EQ(g_entry_table.capacity, s.capacity) << "after " << s.count_after << " entries";
    }
}

TEST(EntryTableTest, ReleaseEmptiesAndCanRepeat)
{
    ReleaseEntryTable();
    ReleaseEntryTable();  // nothing to free: no effect
    EXPECT_EQ(g_entry_table.entries, nullptr);
    ASSERT_EQ(ClaimEntryTable("BUG#9\r\n"), 1);
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(AppendNamedEntry("x" + std::to_string(i), kFatGrowStep), 1);
    ReleaseEntryTable();
    EXPECT_EQ(g_entry_table.entries, nullptr);
    ReleaseEntryTable();
    EXPECT_EQ(g_entry_table.entries, nullptr);
    ReportCapture capture;
    EXPECT_EQ(ClaimEntryTable("BUG#9\r\n"), 1);
    EXPECT_EQ(capture.log, "");
}

// LoadFat fills the table 128 records at a time.
class LoadFatGrowth : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(LoadFatGrowth, CapacityAfterLoading)
{
    int records = GetParam().first;
    std::vector<CraftFile> files;
    for (int i = 0; i < records; i++)
        files.push_back({"d\\f" + std::to_string(i), "", false});
    TempDir dir;
    WriteBytes(dir.Sub("many.pak"), CraftArchive(files));
    ReleaseEntryTable();
    TableReleaser releaser;
    ASSERT_EQ(ClaimEntryTable("BUG#9\r\n"), 1);
    FILE* file = fopen(dir.Sub("many.pak").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(ReadHeader(file), 2);
    EXPECT_EQ(LoadFat(file), 1);
    fclose(file);
    EXPECT_EQ(g_entry_table.count, records);
    EXPECT_EQ(g_entry_table.capacity, GetParam().second);
    if (g_entry_table.count == records) {
        EXPECT_STREQ(g_entry_table.entries[records - 1].name, ("d\\f" + std::to_string(records - 1)).c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, LoadFatGrowth,
                         ::testing::Values(std::make_pair(1, 128), std::make_pair(128, 128),
                                           std::make_pair(129, 256), std::make_pair(257, 384)));

}  // namespace
