// Archive records: header and FAT record images, the format's constants, the FAT byte sum,
// the password hash and protection word, and the entry table's claim, growth and release.
// Expected bytes and values are typed from the format or computed outside this project,
// never with the engine's own helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/compression/deflate_codec.h"
#include "engine/format/no_compress.h"
#include "engine/format/pak_format.h"
#include "engine/packing/packer.h"
#include "engine/unpacking/unpacker.h"
#include "support/test_support.h"

namespace {

// The expected images are typed byte by byte from the header's layout: magic, version,
// then six little-endian 32-bit words.
TEST(HeaderImage, EncodesEveryFieldLittleEndian)
{
    ArchiveHeader header{{'P', 'A', 'K'}, 2, 3, 0x01020304, 77, 0x7FFFFFFF, 0xFFFFFFFEu, 0x80000001u};
    uint8_t image[kHeaderSizeV2];
    EncodeHeader(&header, image);
    const std::string expected("PAK\x02"
                               "\x03\x00\x00\x00"   // file_count 3
                               "\x04\x03\x02\x01"   // fat_offset 0x01020304
                               "\x4D\x00\x00\x00"   // fat_packed_size 77
                               "\xFF\xFF\xFF\x7F"   // fat_size 0x7FFFFFFF
                               "\xFE\xFF\xFF\xFF"   // fat_checksum 0xFFFFFFFE
                               "\x01\x00\x00\x80",  // protection_word 0x80000001
                               28);
    EXPECT_EQ(std::string((const char*)image, kHeaderSizeV2), expected);
    ASSERT_EQ(kHeaderSizeV2, 28);
    ASSERT_EQ(kHeaderSizeV1, 24);
}

TEST(HeaderImage, DecodesVersionOneWithoutProtectionWord)
{
    const std::string bytes("PAK\x01"
                            "\x05\x00\x00\x00"   // file_count 5
                            "\x64\x00\x00\x00"   // fat_offset 100
                            "\x14\x00\x00\x00"   // fat_packed_size 20
                            "\x5A\x00\x00\x00"   // fat_size 90
                            "\xD2\x04\x00\x00",  // fat_checksum 1234
                            24);
    EXPECT_EQ(EncodeHeaderBytes(1, 5, 100, 20, 90, 1234), bytes) << "the tests' own header maker";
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
    // ReadHeader fills this global record, which outlives a single test, so the leftover word
    // stands for an archive read earlier.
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
    // The magic is compared with case: the first three bytes become "pak" while the rest stays a
    // version 2 header, so the magic alone causes the refusal.
    WriteBytes(dir.Sub("bad.pak"), "pak" + EncodeHeaderBytes(2, 1, 28, 1, 1, 1).substr(3));
    // The marker differs from the file's count of 1, so a record written before the magic was
    // checked would be noticed.
    g_archive_header.file_count = 4242;
    FILE* file = fopen(dir.Sub("bad.pak").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadHeader(file), 0);
    fclose(file);
    EXPECT_EQ(g_archive_header.file_count, 4242);
}

// An archive typed byte by byte from the format, nothing taken from the engine: a 28-byte
// header, one stored entry, one zlib-compressed entry, and the FAT packed as a zlib stream
// of one stored block (sums computed outside this project). What the game reads, the
// engine must read.
const std::string kHandBuiltArchive(
    "PAK\x02"
    "\x02\x00\x00\x00"  // file_count 2
    "\x2c\x00\x00\x00"  // fat_offset 44 = 28 + 3 + 13
    "\x3b\x00\x00\x00"  // fat_packed_size 59
    "\x30\x00\x00\x00"  // fat_size 48 = two records of 7-letter names, 24 bytes each
    "\xd4\x09\x00\x00"  // fat_checksum 2516, the sum of the packed FAT's bytes
    "\x00\x00\x00\x00"  // protection_word (never read by an unpack)
    "xyz"               // d\a.wav, stored
    "\x78\x01\x01\x02\x00\xfd\xff"
    "hi"
    "\x01\x3b\x00\xd2"  // d\b.txt: zlib header, a stored block of 2 bytes, Adler-32
    "\x78\x01\x01\x30\x00\xcf\xff"  // the FAT: zlib header, a stored block of 48 bytes
    "\x00\x00\x00\x00\x1c\x00\x00\x00\x03\x00\x00\x00\x03\x00\x00\x00"
    "d\\a.wav\x00"  // flags 0, ofs 28, szc 3, sz 3
    "\x01\x00\x00\x00\x1f\x00\x00\x00\x0d\x00\x00\x00\x02\x00\x00\x00"
    "d\\b.txt\x00"  // flags 1 (compressed), ofs 31, szc 13, sz 2
    "\x61\xb9\x05\x9f",  // Adler-32 of the 48 FAT bytes
    103);

TEST(FormatBytes, AHandBuiltArchiveUnpacksAsTheFormatSays)
{
    ASSERT_EQ(kHandBuiltArchive.size(), 103u);
    TempDir dir;
    WriteBytes(dir.Sub("hand.pak"), kHandBuiltArchive);
    // Version 1: the same archive behind a 24-byte header, every offset 4 lower.
    std::string v1 = kHandBuiltArchive;
    v1.erase(24, 4);
    v1[3] = '\x01';
    v1[8] = '\x28';
    v1[51] = '\x18';  // d\a.wav's ofs: 24
    v1[75] = '\x1b';  // d\b.txt's ofs: 27
    // The FAT changed: its Adler-32 and byte sum, computed outside this project.
    v1.replace(v1.size() - 4, 4, "\x60\xb9\x05\x97", 4);
    v1.replace(20, 4, "\xc3\x09\x00\x00", 4);
    WriteBytes(dir.Sub("v1.pak"), v1);
    for (const char* archive : {"hand.pak", "v1.pak"}) {
        SCOPED_TRACE(archive);
        std::string out = dir.Sub(std::string("out-") + archive);
        MakeFolders(out);
        ReportCapture capture;
        {
            CurrentDirGuard cd(out);
            EXPECT_EQ(UnpackArchive(dir.Sub(archive).c_str()), 1) << capture.log;
        }
        EXPECT_EQ(ListTree(out), (std::vector<std::string>{"d/", "d/a.wav", "d/b.txt"}));
        EXPECT_EQ(ReadBytes(out + "/d/a.wav"), "xyz");
        EXPECT_EQ(ReadBytes(out + "/d/b.txt"), "hi");
        EXPECT_TRUE(Contains(capture.log, "d\\a.wav  .....  ok\r\nd\\b.txt  .....  ok\r\n")) << capture.log;
    }
    // Which versions a reader takes: 1 and 2, behind the upper-case magic only.
    struct Case {
        const char* first;
        int version;
    } cases[] = {{"PAK\x02", 2}, {"PAK\x01", 1}, {"PAK\x03", 0}, {"PAK\x00", 0}, {"pak\x02", 0}, {"PAk\x02", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(KnownHeaderVersion((const uint8_t*)c.first), c.version) << c.first;
}

// The same layout from the other side: a pack of the same folder, with b.txt empty, writes
// the same header fields, the same data region and the same FAT records, byte for byte.
// Only the packed FAT's own bytes are the compressor's: they are inflated by zlib here and
// their sum and the protection word are checked against them.
TEST(FormatBytes, APackWritesTheLayoutTypedFromTheFormat)
{
    TempDir dir;
    WriteBytes(dir.Sub("D/A.wav"), "xyz");
    WriteBytes(dir.Sub("D/b.txt"), "");
    ReportCapture capture;
    {
        CurrentDirGuard cd(dir.path);
        ASSERT_EQ(PackFolder("D", "out.pak", "wav", nullptr), 1) << capture.log;
    }
    std::string archive = ReadBytes(dir.Sub("out.pak"));
    ASSERT_GT(archive.size(), 31u);
    const std::string head("PAK\x02"
                           "\x02\x00\x00\x00"   // file_count 2
                           "\x1f\x00\x00\x00"   // fat_offset 31 = 28 + 3
                           , 12);
    EXPECT_EQ(archive.substr(0, 12), head);
    uint32_t packed_size = (uint8_t)archive[12] | (uint8_t)archive[13] << 8 | (uint8_t)archive[14] << 16 |
                           (uint32_t)(uint8_t)archive[15] << 24;
    EXPECT_EQ(archive.substr(16, 4), std::string("\x30\x00\x00\x00", 4));  // fat_size 48
    ASSERT_EQ(archive.size(), 31u + packed_size);
    EXPECT_EQ(archive.substr(28, 3), "xyz");
    std::string packed = archive.substr(31);
    const std::string records("\x00\x00\x00\x00\x1c\x00\x00\x00\x03\x00\x00\x00\x03\x00\x00\x00"
                              "d\\a.wav\x00"
                              "\x01\x00\x00\x00\x1f\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                              "d\\b.txt\x00",
                              48);
    EXPECT_TRUE(ZlibUncompress(packed, 48) == records);
    uint32_t sum = ByteSum(packed);
    const std::string sum_bytes{(char)(sum & 0xFF), (char)(sum >> 8 & 0xFF), (char)(sum >> 16 & 0xFF),
                                (char)(sum >> 24)};
    EXPECT_TRUE(archive.substr(20, 4) == sum_bytes);
    EXPECT_EQ(PasswordShareOfWord(archive), kPublishedProtectionMask);
}

TEST(FatChecksumTest, SumsUnsignedBytes)
{
    // 97 + 98 + 99 = 294.
    EXPECT_EQ(FatChecksum((const uint8_t*)"abc", 3), 294u);
    // A byte taken as signed would add -1 and give 0xFFFFFFFF instead of 255.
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
    // The values a game-side reader computes with the shift moduli 7 and 13, as the README
    // publishes the hash: computed once by a separate Python implementation of that text
    // (not from this code) and pasted here.
    ASSERT_EQ(kPasswordShiftModulus, 7);
    // The hashes below hold for these two moduli, so a changed constant stops the test here
    // instead of failing case by case.
    ASSERT_EQ(kPasswordIndexModulus, 13);
    // Null and empty text both hash to 0. Bytes count as signed char: 0xC0 is 192 - 256 = -64. The
    // two 40-character texts take the position past both moduli.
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
    // 0xCAFEBABE ^ 0x1234 ^ 0x5678 ^ 0x3C5A96E1, and that ^ 5636 ("password"), worked out
    // by hand from the published mask.
    EXPECT_EQ(ProtectionWord(&header, nullptr), 0xF6A46813u);
    EXPECT_EQ(ProtectionWord(&header, ""), 0xF6A46813u);
    EXPECT_EQ(ProtectionWord(&header, "password"), 0xF6A47E17u);
    EXPECT_EQ(ProtectionWordFromHash(&header, -64), 0xF6A46813u ^ 0xFFFFFFC0u);
}

// A FAT record typed byte by byte: four little-endian words, the name, its NUL.
TEST(FatRecordImage, EncodesAndDecodesTheFourWordsAndTheName)
{
    char name[] = "d\\a";
    Entry entry{1, 28, 0x0102, 0x7FFFFFFF, name, nullptr};
    const std::string expected("\x01\x00\x00\x00"   // flags 1
                               "\x1C\x00\x00\x00"   // ofs 28
                               "\x02\x01\x00\x00"   // szc 0x0102
                               "\xFF\xFF\xFF\x7F"   // sz 0x7FFFFFFF
                               "d\\a\x00",
                               20);
    ASSERT_EQ(FatRecordSize(name), 20);
    uint8_t out[20];
    EXPECT_EQ(EncodeFatRecord(&entry, out), 20u);
    EXPECT_EQ(std::string((const char*)out, 20), expected);
    EXPECT_EQ(EncodeFat({{1, 28, 0x0102, 0x7FFFFFFF, "d\\a"}}), expected) << "the tests' own FAT maker";

    Entry words{};
    const char* decoded = nullptr;
    EXPECT_EQ(DecodeFatRecord((const uint8_t*)expected.data(), expected.size(), &words, &decoded), 20u);
    EXPECT_EQ(words.flags, 1u);
    EXPECT_EQ(words.ofs, 28);
    EXPECT_EQ(words.szc, 0x0102);
    EXPECT_EQ(words.sz, 0x7FFFFFFF);
    EXPECT_STREQ(decoded, "d\\a");
    // Without its NUL the record is cut short.
    EXPECT_EQ(DecodeFatRecord((const uint8_t*)expected.data(), 19, &words, &decoded), 0u);
    // A one-letter name takes 18 bytes; names of 2 and 3 letters take 19 + 20.
    EXPECT_EQ(FatRecordSize("a"), 18);
    EXPECT_EQ(FatRecordSize("ab") + FatRecordSize("abc"), 39);
}

TEST(NameCaseTest, LowersOnlyAsciiLetters)
{
    // The bytes 0xC0 and 0xDF must stay as they are, and so must '[' and '@', the neighbours of
    // the letter range. '@' and '`' differ by the same 0x20 bit as an upper and a lower case
    // letter, so folding by that bit alone would wrongly make them equal.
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
        EXPECT_EQ(ClaimEntryTable("BUG#9\r\n", ProcessSink()), 1);
        EXPECT_EQ(capture.log, "");
        EXPECT_EQ(g_entry_table.count, 0);
        EXPECT_EQ(g_entry_table.capacity, 0);
    }
    ASSERT_EQ(AppendNamedEntry("left\\over.txt", kScanGrowStep), 1);
    Entry* storage = g_entry_table.entries;
    ReportCapture capture;
    EXPECT_EQ(ClaimEntryTable("BUG#9\r\n", ProcessSink()), 0);
    EXPECT_EQ(capture.log, "BUG#9\r\n");
    EXPECT_EQ(g_entry_table.entries, storage);
    ASSERT_EQ(g_entry_table.count, 1);
    EXPECT_STREQ(g_entry_table.entries[0].name, "left\\over.txt");
}

TEST(EntryTableTest, ScanStepGrowsBy1024)
{
    ReleaseEntryTable();
    TableReleaser releaser;
    ASSERT_EQ(ClaimEntryTable("BUG#9\r\n", ProcessSink()), 1);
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
    ASSERT_EQ(ClaimEntryTable("BUG#9\r\n", ProcessSink()), 1);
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
    ASSERT_EQ(ClaimEntryTable("BUG#9\r\n", ProcessSink()), 1);
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(AppendNamedEntry("x" + std::to_string(i), kFatGrowStep), 1);
    ReleaseEntryTable();
    EXPECT_EQ(g_entry_table.entries, nullptr);
    ReleaseEntryTable();
    EXPECT_EQ(g_entry_table.entries, nullptr);
    ReportCapture capture;
    EXPECT_EQ(ClaimEntryTable("BUG#9\r\n", ProcessSink()), 1);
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
    ASSERT_EQ(ClaimEntryTable("BUG#9\r\n", ProcessSink()), 1);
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

// One record already takes a whole step and 128 still fit in it; 129 need a second and 257 a
// third, 3 * 128 = 384.
INSTANTIATE_TEST_SUITE_P(Steps, LoadFatGrowth,
                         ::testing::Values(std::make_pair(1, 128), std::make_pair(128, 128),
                                           std::make_pair(129, 256), std::make_pair(257, 384)));

}  // namespace
