// Unpacking crafted archives: log lines, files written, header and FAT failures, bad entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/format/pak_format.h"
#include "engine/unpacking/unpacker.h"
#include "support/file_faults_inject.h"
#include "support/test_support.h"

namespace {

// Each case unpacks into dir/out (the current directory) from dir/in.pak.
class UnpackTest : public ::testing::Test {
  protected:
    // Declared first, so destroyed last: the two paths below point into this folder.
    TempDir dir;
    std::string out;
    std::string archive;
    EngineRequest request;  // what Unpack asks for
    void SetUp() override
    {
        // The request is a member, so a test can set other fields, such as `threads`, before it
        // calls Unpack.
        request.sink = ProcessSink();
        // An unpack that finds the entry table still claimed returns 0 with BUG#2 (see
        // RefusesATableLeftInUse), so whatever an earlier test left is released before each case.
        ReleaseEntryTable();
        out = dir.Sub("out");
        archive = dir.Sub("in.pak");
        // The folder must exist before Unpack makes it the current directory.
        MakeFolders(out);
    }
    // The caller's ReportCapture records the log.
    int Unpack(const std::string& bytes, int (*select_entry)(const char*, void*) = nullptr,
               void* select_context = nullptr)
    {
        // The archive goes beside `out`, not into it, so ListTree(out) shows just what the unpack
        // made.
        WriteBytes(archive, bytes);
        // Entry names are relative, so the current directory decides where the files land; it has
        // to change before the call and stays changed until this method returns.
        CurrentDirGuard cd(out);
        int result = UnpackArchiveWith(&request, archive.c_str(), select_entry, select_context);
        // Checked on success and on failure alike, so every test that goes through this helper
        // also covers the release on its own path.
        EXPECT_EQ(g_entry_table.entries, nullptr) << "the table must be released";
        return result;
    }
    // Takes the name with forward slashes, although the archives mostly hold it with backslashes:
    // `data\a.txt` is looked up as `data/a.txt`.
    std::string OutFile(const std::string& relative) { return dir.Sub("out/" + relative); }
};

TEST_F(UnpackTest, ExtractsEveryEntryAndLogsEachLine)
{
    std::string text(3000, 'x');
    // Every seventh byte becomes a letter, 'a' at 0, 'h' at 7, 'o' at 14, so that a shifted or
    // repeated stretch of output would not compare equal as it could with 3000 equal bytes.
    for (size_t i = 0; i < text.size(); i += 7)
        text[i] = (char)('a' + i % 26);
    // The length is given because the first byte is NUL, where a plain literal would end. CR, LF
    // and 0x1A are bytes that a file opened in text mode on Windows would change.
    std::string binary("\x00\x01\x02\xFF\xFE\r\n\x1A", 8);
    std::vector<CraftFile> files = {
        {"data\\a.txt", text, true},
        {"data\\sub\\deeper\\b.bin", binary, false},
        {"data\\empty.txt", "", true},
        {"data\\empty.ogg", "", false},
        {"top.txt", "top", true},
    };
    ReportCapture capture;
    EXPECT_EQ(Unpack(CraftArchive(files)), 1);
    // The log keeps the order of the records, and the total is 3011 bytes: the two empty entries
    // are logged as ok but add nothing.
    EXPECT_EQ(capture.log, UnpackLog({{"data\\a.txt", true},
                                      {"data\\sub\\deeper\\b.bin", true},
                                      {"data\\empty.txt", true},
                                      {"data\\empty.ogg", true},
                                      {"top.txt", true}},
                                     3000 + 8 + 3));
    EXPECT_EQ(ReadBytes(OutFile("data/a.txt")), text);
    EXPECT_EQ(ReadBytes(OutFile("data/sub/deeper/b.bin")), binary);
    EXPECT_EQ(ReadBytes(OutFile("data/empty.txt")), "");
    EXPECT_EQ(ReadBytes(OutFile("top.txt")), "top");
    // The whole tree is compared, so a stray or temporary file would fail the test too. Folders
    // are listed with a trailing slash, and `data/empty.ogg` shows that a stored entry of no bytes
    // still makes a file.
    EXPECT_EQ(ListTree(out), (std::vector<std::string>{"data/", "data/a.txt", "data/empty.ogg", "data/empty.txt",
                                                        "data/sub/", "data/sub/deeper/", "data/sub/deeper/b.bin",
                                                        "top.txt"}));
    // Progress begins once with the number of entries as its maximum and takes one step for each,
    // the empty ones included.
    EXPECT_EQ(capture.progress_begins, 1);
    EXPECT_EQ(capture.progress_max, 5u);
    EXPECT_EQ(capture.progress_steps, 5);
}

// An archive typed byte by byte, made with no code of this project: the header, a stored
// entry whose flags have every bit but bit 0 set, a compressed one whose flags are 3 (a
// reader looks at bit 0 only), and the FAT as a zlib stream of one stored block. The
// compressed entry is Python's zlib.compress(b"xyz", 6); the FAT's Adler-32 and byte sum
// were computed there too.
TEST_F(UnpackTest, HandMadeArchiveIsReadAsTheFormatSays)
{
    // Each piece with a NUL inside carries its length, or it would end at that NUL. The first
    // record reads flags FFFFFFFE (bit 0 clear, so stored), offset 28, sizes 3 and 3; the second
    // reads flags 3, offset 31 = 28 + 3, packed size 11, size 3. Each name keeps its NUL: 16 + 8 =
    // 24 bytes a record.
    const std::string archive = std::string("PAK\x02"
                                            "\x02\x00\x00\x00"  // file_count 2
                                            "\x2A\x00\x00\x00"  // fat_offset 42 = 28 + 3 + 11
                                            "\x3B\x00\x00\x00"  // fat_packed_size 59 = 48 + 11
                                            "\x30\x00\x00\x00"  // fat_size 48 = (7 + 17) * 2
                                            "\xD0\x0D\x00\x00"  // fat_checksum 3536
                                            "\x00\x00\x00\x00", // protection_word (never checked)
                                            28) +
                                "abc" +                                                     // h\s.txt, stored
                                std::string("\x78\x9C\xAB\xA8\xAC\x02\x00\x02\xD7\x01\x6C", 11) +  // h\c.txt
                                std::string("\x78\x01"                                      // zlib header
                                            "\x01\x30\x00\xCF\xFF",                         // last stored block, 48 bytes
                                            7) +
                                std::string("\xFE\xFF\xFF\xFF\x1C\x00\x00\x00\x03\x00\x00\x00\x03\x00\x00\x00", 16) +
                                std::string("h\\s.txt", 8) +
                                std::string("\x03\x00\x00\x00\x1F\x00\x00\x00\x0B\x00\x00\x00\x03\x00\x00\x00", 16) +
                                std::string("h\\c.txt", 8) +
                                std::string("\x1F\xA1\x09\xC8", 4);  // Adler-32 of the FAT
    // 42 bytes before the FAT and 59 in it make 101. A wrong length in one of the pieces above
    // would shift the later offsets, so it is caught here instead of showing up as a puzzling
    // unpack failure.
    ASSERT_EQ(archive.size(), 101u);
    ReportCapture capture;
    EXPECT_EQ(Unpack(archive), 1);
    // Written out in full rather than built with UnpackLog, so the log's exact text is pinned
    // without the helper. The size is 3 + 3 unpacked bytes.
    EXPECT_EQ(capture.log, "\r\nh\\s.txt  .....  ok\r\nh\\c.txt  .....  ok\r\n"
                           "\r\ndone: 2 files.\r\nsize: 6 (0.00MB) written.\r\n\r\nUnpack successful!\r\n");
    EXPECT_EQ(ReadBytes(OutFile("h/s.txt")), "abc");
    EXPECT_EQ(ReadBytes(OutFile("h/c.txt")), "xyz");
    // The same bytes with one bit of the FAT's sum changed are a broken FAT.
    std::string bad_sum = archive;
    // Byte 20 is the low byte of fat_checksum, after the magic with its version and four 32-bit
    // fields: 0xD0 becomes 0xD1, so the header claims 3537 where the packed FAT sums to 3536.
    bad_sum[20] ^= 1;
    ReportCapture again;
    EXPECT_EQ(Unpack(bad_sum), 0);
    EXPECT_EQ(again.log, "ERROR: broken FAT.\r\n");
}

TEST_F(UnpackTest, ReadsVersionOneArchives)
{
    std::vector<CraftFile> files = {{"v1\\a.txt", "version one", true}, {"v1\\b.ogg", "stored", false}};
    std::string bytes = CraftArchive(files, 1);
    // Byte 3 of the header is the version. Without this check the test would still pass if the
    // helper ignored its second argument and made a version 2 archive.
    ASSERT_EQ(bytes[3], 1);
    ReportCapture capture;
    EXPECT_EQ(Unpack(bytes), 1);
    EXPECT_EQ(capture.log, UnpackLog({{"v1\\a.txt", true}, {"v1\\b.ogg", true}}, 11 + 6));
    EXPECT_EQ(ReadBytes(OutFile("v1/a.txt")), "version one");
    EXPECT_EQ(ReadBytes(OutFile("v1/b.ogg")), "stored");
}

// Streams made by another producer at any zlib level unpack the same.
class UnpackLevelTest : public UnpackTest, public ::testing::WithParamInterface<int> {};

TEST_P(UnpackLevelTest, InflatesStreamsOfEveryLevel)
{
    int level = GetParam();
    // The squares modulo 251 give bytes from 0 to 250, NUL among them, so the content cannot pass
    // through code that treats it as a C string.
    std::string a(5000, '\0');
    for (size_t i = 0; i < a.size(); i++)
        a[i] = (char)((i * i) % 251);
    std::string b = "level test level test level test";
    // At zlib's level 0 the data sits in stored blocks inside the zlib wrapper. Such an entry
    // still has flag 1 and must go through the inflater, unlike one with flag 0.
    std::string sa = ZlibCompress(a, level), sb = ZlibCompress(b, level);
    // The first stream starts right after the 28-byte header and the second where the first ends,
    // so the offsets depend on the size that this level gives.
    std::vector<CraftRecord> records = {{1, 28, (int32_t)sa.size(), (int32_t)a.size(), "lv\\a.bin"},
                                        {1, (int32_t)(28 + sa.size()), (int32_t)sb.size(), (int32_t)b.size(),
                                         "lv\\b.txt"}};
    std::string fat = EncodeFat(records);
    // The FAT is compressed at the same level as the entries, so reading the table is covered at
    // each level as well.
    std::string bytes = AssembleArchive(2, 2, sa + sb, ZlibCompress(fat, level), (int32_t)fat.size());
    ReportCapture capture;
    EXPECT_EQ(Unpack(bytes), 1);
    EXPECT_EQ(capture.log, UnpackLog({{"lv\\a.bin", true}, {"lv\\b.txt", true}}, 5000 + (long long)b.size()));
    EXPECT_EQ(ReadBytes(OutFile("lv/a.bin")), a);
    EXPECT_EQ(ReadBytes(OutFile("lv/b.txt")), b);
}

// The range leaves out its end: levels 0 to 9 are run.
INSTANTIATE_TEST_SUITE_P(Levels, UnpackLevelTest, ::testing::Range(0, 10));

TEST_F(UnpackTest, EmptyArchiveSucceedsWithoutReadingTheFat)
{
    // file_count 0: the other FAT fields are not looked at.
    for (const std::string& bytes : {EncodeHeaderBytes(2, 0, 28, 0, 0, 0), EncodeHeaderBytes(2, 0, 999999, 0, 0, 7),
                                     EncodeHeaderBytes(1, 0, -5, 0, 0, 0)}) {
        ReportCapture capture;
        // With a count other than 0, the offsets 999999 and -5 would be a broken FAT, as
        // BrokenFats shows. The count therefore has to be tested before the other fields.
        EXPECT_EQ(Unpack(bytes), 1);
        EXPECT_EQ(capture.log, "\r\n\r\ndone: 0 files.\r\nsize: 0 (0.00MB) written.\r\n\r\nUnpack successful!\r\n");
        EXPECT_EQ(capture.progress_begins, 1);
        // Progress is begun even with nothing to do, so whatever receives it must accept a maximum
        // of 0.
        EXPECT_EQ(capture.progress_max, 0u);
        EXPECT_TRUE(ListTree(out).empty());
    }
}

TEST_F(UnpackTest, MissingArchiveLogsOnlyTheOpenError)
{
    ReportCapture capture;
    CurrentDirGuard cd(out);
    // Called directly because Unpack would first write the archive.
    EXPECT_EQ(UnpackArchive(dir.Sub("no-such.pak").c_str()), 0);
    EXPECT_EQ(capture.log, "ERROR: can't open input file.\r\n");
    EXPECT_EQ(capture.progress_begins, 0);
}

TEST_F(UnpackTest, RelativeArchivePathIsFoundInTheCurrentDirectory)
{
    // Here the archive lies in `out` itself, among the files it unpacks, and is opened by its bare
    // name.
    WriteBytes(OutFile("rel.pak"), CraftArchive({{"r\\x.txt", "relative", true}}));
    ReportCapture capture;
    // Must come before the call: both the archive's name and the entry's name are resolved against
    // this directory.
    CurrentDirGuard cd(out);
    EXPECT_EQ(UnpackArchive("rel.pak"), 1);
    EXPECT_EQ(ReadBytes(OutFile("r/x.txt")), "relative");
}

TEST_F(UnpackTest, RefusesATableLeftInUse)
{
    // Declared ahead of the claim, so its destructor runs even if one of the ASSERT lines returns
    // early.
    TableReleaser releaser;
    // A table left behind: claimed and filled, never released.
    ASSERT_EQ(ClaimEntryTable("BUG#9\r\n", ProcessSink()), 1);
    ASSERT_EQ(AppendNamedEntry("left\\over.txt", kScanGrowStep), 1);
    WriteBytes(archive, CraftArchive({{"d\\a.txt", "aaa", true}}));
    ReportCapture capture;
    CurrentDirGuard cd(out);
    // The Unpack helper would not do here, since it expects the table to be empty afterwards.
    EXPECT_EQ(UnpackArchive(archive.c_str()), 0);
    EXPECT_EQ(capture.log, "BUG#2\r\n");
    // The refused run must leave the earlier owner's table as it was: still allocated, with its
    // one entry and that entry's name.
    ASSERT_NE(g_entry_table.entries, nullptr);
    EXPECT_EQ(g_entry_table.count, 1);
    EXPECT_STREQ(g_entry_table.entries[0].name, "left\\over.txt");
    EXPECT_TRUE(ListTree(out).empty());
    EXPECT_EQ(capture.progress_begins, 0);
}

struct HeaderCase {
    // Label added to failed expectations, since the cases of a table all run inside one test.
    // BrokenFats uses the same struct.
    const char* what;
    std::string bytes;
};

TEST_F(UnpackTest, UnknownHeaders)
{
    std::string good = CraftArchive({{"d\\a.txt", "aaa", true}});
    std::string v1 = CraftArchive({{"d\\a.txt", "aaa", true}}, 1);
    // The spoiled headers are cut from sound archives, so one thing is wrong in each. The version
    // byte is added as a char because a "\0" literal would append nothing. 27 bytes are one short
    // of the version 2 header, and 0x82 shows that the whole version byte counts, not just its low
    // bits.
    std::vector<HeaderCase> cases = {
        {"empty file", ""},
        {"three bytes", "PAK"},
        {"lower-case magic", "pak" + good.substr(3)},
        {"other magic", "PAC" + good.substr(3)},
        {"version 0", good.substr(0, 3) + '\0' + good.substr(4)},
        {"version 3", good.substr(0, 3) + '\x03' + good.substr(4)},
        {"version 0x82", good.substr(0, 3) + '\x82' + good.substr(4)},
        {"version 2 in 27 bytes", good.substr(0, 27)},
        {"version 2 in 24 bytes", good.substr(0, 24)},
        {"version 1 in 23 bytes", v1.substr(0, 23)},
        {"version 1 in 4 bytes", v1.substr(0, 4)},
    };
    for (const HeaderCase& c : cases) {
        // A new capture for each case, so that one case's log does not run into the next.
        ReportCapture capture;
        EXPECT_EQ(Unpack(c.bytes), 0) << c.what;
        EXPECT_EQ(capture.log, "ERROR: unknown header.\r\n") << c.what;
        EXPECT_EQ(capture.progress_begins, 0) << c.what;
        EXPECT_TRUE(ListTree(out).empty()) << c.what;
    }
}

// Builds archives around the same two entries with one part of the FAT spoiled.
struct FatParts {
    std::string data;
    std::vector<CraftRecord> records;
    std::string fat;
    std::string packed;
    // Builds a sound two-entry archive in parts. "alpha" is stored at 28, right after the header,
    // and the stream for `b` follows at 28 + 5 = 33. The records, the FAT made from them and its
    // packed form have to be computed in this order.
    FatParts()
    {
        std::string b = "beta beta beta beta";
        std::string sb = ZlibCompress(b);
        data = "alpha" + sb;
        records = {{0, 28, 5, 5, "d\\a.txt"}, {1, 33, (int32_t)sb.size(), (int32_t)b.size(), "d\\b.txt"}};
        fat = EncodeFat(records);
        packed = ZlibCompress(fat);
    }
    // The header's sum is taken over the packed bytes of the FAT, so callers pass the region as it
    // lies in the file, not the unpacked table.
    uint32_t Sum(const std::string& bytes) const
    {
        return ByteSum(bytes);
    }
    // An archive whose header holds these fields and whose FAT region holds `region`.
    std::string With(int32_t count, int32_t fat_offset, int32_t packed_size, int32_t fat_size, uint32_t sum,
                     const std::string& region) const
    {
        // The fields are written as given and not checked against the region, which lets a case
        // make the two disagree. The data always stands between header and region, so Offset() is
        // the value that fits.
        return EncodeHeaderBytes(2, count, fat_offset, packed_size, fat_size, sum) + data + region;
    }
    int32_t Offset() const { return (int32_t)(28 + data.size()); }
    int32_t PackedSize() const { return (int32_t)packed.size(); }
    int32_t FatSize() const { return (int32_t)fat.size(); }
    // A FAT of these bytes, compressed and with a matching sum.
    std::string WithFat(int32_t count, const std::string& unpacked) const
    {
        // Sizes, offset and sum all match here, so the unpack gets past the header checks and the
        // inflating, and a failure comes from the records themselves.
        std::string p = ZlibCompress(unpacked);
        return With(count, Offset(), (int32_t)p.size(), (int32_t)unpacked.size(), Sum(p), p);
    }
};

TEST_F(UnpackTest, BrokenFats)
{
    FatParts f;
    // Cases that use this also use its own sum. With the old sum they would be refused for the
    // checksum and the cut stream would not be tried.
    std::string truncated = f.packed.substr(0, f.packed.size() - 1);
    std::string garbage = "this is not a zlib stream at all";
    // Drops the NUL that ends the last name: of the (16 + 8) * 2 = 48 bytes, 47 are left.
    std::string no_nul = f.fat.substr(0, f.fat.size() - 1);
    // Apart from the two checksum cases, the sum is that of the region's bytes, so something else
    // must cause the refusal. The last case keeps 17 bytes, which is the four fields and the first
    // letter of a name with no end.
    std::vector<HeaderCase> cases = {
        {"fat_packed_size 0", f.With(2, f.Offset(), 0, f.FatSize(), f.Sum(f.packed), f.packed)},
        {"fat_size 0", f.With(2, f.Offset(), f.PackedSize(), 0, f.Sum(f.packed), f.packed)},
        {"fat_offset past the end", f.With(2, f.Offset() + 1000, f.PackedSize(), f.FatSize(), f.Sum(f.packed), f.packed)},
        {"fat_offset negative", f.With(2, -1, f.PackedSize(), f.FatSize(), f.Sum(f.packed), f.packed)},
        {"fat_offset 2^31 - 1", f.With(2, 0x7FFFFFFF, f.PackedSize(), f.FatSize(), f.Sum(f.packed), f.packed)},
        {"fat_packed_size negative", f.With(2, f.Offset(), -4, f.FatSize(), f.Sum(f.packed), f.packed)},
        {"fat_size negative", f.With(2, f.Offset(), f.PackedSize(), -4, f.Sum(f.packed), f.packed)},
        {"packed FAT one byte short", f.With(2, f.Offset(), f.PackedSize() + 1, f.FatSize(), f.Sum(f.packed), f.packed)},
        {"checksum one more", f.With(2, f.Offset(), f.PackedSize(), f.FatSize(), f.Sum(f.packed) + 1, f.packed)},
        {"checksum one less", f.With(2, f.Offset(), f.PackedSize(), f.FatSize(), f.Sum(f.packed) - 1, f.packed)},
        {"truncated stream", f.With(2, f.Offset(), f.PackedSize() - 1, f.FatSize(), f.Sum(truncated), truncated)},
        {"not a zlib stream", f.With(2, f.Offset(), (int32_t)garbage.size(), f.FatSize(), f.Sum(garbage), garbage)},
        {"fat_size one more", f.With(2, f.Offset(), f.PackedSize(), f.FatSize() + 1, f.Sum(f.packed), f.packed)},
        {"fat_size one less", f.With(2, f.Offset(), f.PackedSize(), f.FatSize() - 1, f.Sum(f.packed), f.packed)},
        {"fat_size far beyond the packed FAT",
         f.With(2, f.Offset(), f.PackedSize(), 0x7FFFFFF0, f.Sum(f.packed), f.packed)},
        {"one record more than file_count", f.With(1, f.Offset(), f.PackedSize(), f.FatSize(), f.Sum(f.packed), f.packed)},
        {"one record fewer than file_count", f.With(3, f.Offset(), f.PackedSize(), f.FatSize(), f.Sum(f.packed), f.packed)},
        {"file_count negative", f.With(-1, f.Offset(), f.PackedSize(), f.FatSize(), f.Sum(f.packed), f.packed)},
        {"file_count far beyond fat_size",
         f.With(0x7FFFFFFF, f.Offset(), f.PackedSize(), f.FatSize(), f.Sum(f.packed), f.packed)},
        {"last name without NUL", f.WithFat(2, no_nul)},
        {"last record with an empty name", f.WithFat(3, f.fat + EncodeFat({{0, 28, 0, 0, ""}}))},
        {"FAT shorter than one record", f.WithFat(1, f.fat.substr(0, 17))},
    };
    for (const HeaderCase& c : cases) {
        ReportCapture capture;
        EXPECT_EQ(Unpack(c.bytes), 0) << c.what;
        EXPECT_EQ(capture.log, "ERROR: broken FAT.\r\n") << c.what;
        EXPECT_EQ(capture.progress_begins, 0) << c.what;
        // Several of these FATs start with a sound record for `d\a.txt`, and still nothing is
        // written: the table must be read and checked to its end before the first file is made.
        EXPECT_TRUE(ListTree(out).empty()) << c.what;
    }
}

TEST_F(UnpackTest, ZeroSizeEntriesGiveEmptyFilesWhateverElseTheyHold)
{
    std::string data = "0123456789";
    // The size sz is looked at before the flag, the offset and szc. The first record points at
    // "01234", which is no zlib stream, and the third lies far past the end; both would fail if
    // their data were read.
    std::vector<CraftRecord> records = {
        {1, 28, 5, 0, "z\\flagged.txt"},       // compressed flag, szc 5, sz 0
        {0, 28, 10, 0, "z\\stored.txt"},       // stored, szc 10, sz 0
        {1, 999999, 0, 0, "z\\far.txt"},       // sz 0: ofs is not used for data
    };
    ReportCapture capture;
    EXPECT_EQ(Unpack(CraftArchiveFromRecords(records, data)), 1);
    EXPECT_EQ(capture.log,
              UnpackLog({{"z\\flagged.txt", true}, {"z\\stored.txt", true}, {"z\\far.txt", true}}, 0));
    for (const char* name : {"z/flagged.txt", "z/stored.txt", "z/far.txt"})
        EXPECT_EQ(ReadBytes(OutFile(name)), "") << name;
}

TEST_F(UnpackTest, StoredEntryWritesExactlySzcBytes)
{
    // sz is not compared with the stored bytes; the written total adds sz.
    std::vector<CraftRecord> records = {{0, 28, 5, 3, "s\\five.bin"}};
    ReportCapture capture;
    EXPECT_EQ(Unpack(CraftArchiveFromRecords(records, "12345")), 1);
    EXPECT_EQ(ReadBytes(OutFile("s/five.bin")), "12345");
    // The file gets 5 bytes while the log's total says 3, so the total is the sum of the declared
    // sizes and not a count of bytes written.
    EXPECT_EQ(capture.log, UnpackLog({{"s\\five.bin", true}}, 3));
}

struct BadEntry {
    const char* what;
    // The middle record, named e\bad.txt; ofs counts from the start of `extra` unless
    // absolute_ofs.
    uint32_t flags;
    // Signed, as in the format's records, so that negative values can be put to the test.
    int32_t ofs, szc, sz;
    std::string extra;      // data region bytes for this record
    // Set for offsets that must reach the record unchanged: adding 36 to 2^31 - 1 would overflow
    // an int32_t.
    bool absolute_ofs;
};

TEST_F(UnpackTest, FailedEntriesDoNotStopTheOthers)
{
    std::string content = "compressible compressible compressible";
    std::string stream = ZlibCompress(content);
    int32_t n = (int32_t)content.size();
    int32_t s = (int32_t)stream.size();
    // The content has 38 bytes, so the two stream cases declare 37 and 39. The damaged stream
    // keeps its two header bytes, so the fault lies in the compressed data. Deflate cannot exceed
    // about 1032 to 1, which puts 1032 * s + 65 out of reach for s packed bytes.
    std::vector<BadEntry> cases = {
        {"szc 0 with sz not 0", 0, 0, 0, 5, "", false},
        {"stream one byte longer than sz", 1, 0, s, n - 1, stream, false},
        {"stream one byte shorter than sz", 1, 0, s, n + 1, stream, false},
        {"damaged stream", 1, 0, s, n, stream.substr(0, 2) + std::string(s - 2, '\x55'), false},
        {"stored data past the end of the archive", 0, 0, 100000, 100000, "short", false},
        {"compressed data past the end", 1, 0, s + 100000, n, stream, false},
        {"negative ofs", 0, -100, 5, 5, "", true},
        {"ofs 2^31 - 1", 0, 0x7FFFFFFF, 5, 5, "", true},
        {"negative szc", 0, 0, -5, 5, "12345", false},
        {"negative sz", 1, 0, s, -1, stream, false},
        {"sz beyond what szc can inflate to", 1, 0, s, 1032 * s + 65, stream, false},
    };
    for (const BadEntry& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CraftRecord> records = {
            {0, 28, 4, 4, "e\\first.txt"}, {c.flags, c.ofs, c.szc, c.sz, "e\\bad.txt"}, {0, 32, 4, 4, "e\\last.txt"}};
        // The header's 28 bytes and the 8 of "1st!Lst!" come before `extra`, so it starts at 36.
        if (!c.absolute_ofs)
            records[1].ofs += 36;
        ReportCapture capture;
        // One failed entry makes the whole result 0, although the entries before and after it are
        // written.
        EXPECT_EQ(Unpack(CraftArchiveFromRecords(records, "1st!Lst!" + c.extra)), 0);
        // The total is 4 + 4: the failed entry adds nothing, whatever size it declares.
        EXPECT_EQ(capture.log, UnpackLog({{"e\\first.txt", true}, {"e\\bad.txt", false}, {"e\\last.txt", true}}, 8));
        EXPECT_EQ(ReadBytes(OutFile("e/first.txt")), "1st!");
        EXPECT_EQ(ReadBytes(OutFile("e/last.txt")), "Lst!");
        // The file is written beside its name and moved there only when complete: a
        // failed entry leaves no file (nor a temporary) behind.
        EXPECT_FALSE(FileExists(OutFile("e/bad.txt")));
        EXPECT_EQ(ListTree(out), (std::vector<std::string>{"e/", "e/first.txt", "e/last.txt"}));
        EXPECT_EQ(capture.progress_max, 3u);
        // A failed entry takes its progress step too, so the count still reaches the maximum.
        EXPECT_EQ(capture.progress_steps, 3);
    }
}

TEST_F(UnpackTest, UnsafeNamesFailAndCreateNothing)
{
    // Both slashes count as separators on every platform. `x\..\evil.txt` would end up inside
    // `out` and is refused all the same: a ".." part is not resolved, its presence is enough.
    const char* names[] = {
        "..\\evil.txt", "\\evil.txt", "/evil.txt", "c:\\evil.txt", "C:evil.txt", "x\\..\\..\\evil.txt",
        "x/../../evil.txt", "x\\..", "..", "x\\..\\evil.txt",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::vector<CraftRecord> records = {{0, 28, 4, 4, name}, {0, 32, 2, 2, "fine.txt"}};
        ReportCapture capture;
        EXPECT_EQ(Unpack(CraftArchiveFromRecords(records, "evilok")), 0);
        EXPECT_EQ(capture.log, UnpackLog({{name, false}, {"fine.txt", true}}, 2));
        // The refusal has to come before folders are made, or names such as `x\..` would leave an
        // `x` behind.
        EXPECT_EQ(ListTree(out), std::vector<std::string>{"fine.txt"});
        // Looks one level higher as well, where `..\evil.txt` would have landed.
        EXPECT_EQ(ListTree(dir.path), (std::vector<std::string>{"in.pak", "out/", "out/fine.txt"}));
    }
}

TEST_F(UnpackTest, EmptyNameShowsOnlyDotsAndFails)
{
    // The empty name is in the first record on purpose. In the last record it makes the whole FAT
    // broken, as BrokenFats shows; here it costs just its own entry.
    std::vector<CraftRecord> records = {{0, 28, 2, 2, ""}, {0, 30, 2, 2, "n.txt"}};
    ReportCapture capture;
    EXPECT_EQ(Unpack(CraftArchiveFromRecords(records, "xxyy")), 0);
    EXPECT_EQ(capture.log, "\r\n  .....  FAILED\r\nn.txt  .....  ok\r\n\r\ndone: 2 files.\r\n"
                           "size: 2 (0.00MB) written.\r\n\r\n1 errors found!\r\n");
    EXPECT_EQ(ListTree(out), std::vector<std::string>{"n.txt"});
}

TEST_F(UnpackTest, NameSafetyRules)
{
    // A ".." is refused as a whole part of the path, so `..a` and `a\..b\c` pass. On Windows,
    // device names are refused in any part, in either case and with an extension, while
    // `console.txt`, `com10` and `lpt0` merely resemble them and pass.
    struct Case {
        const char* name;
        int safe;
    } cases[] = {
        {"", 0},
        {"a.txt", 1},
        {"data\\sub\\file.txt", 1},
        {"\\a.txt", 0},
        {"/a.txt", 0},
        {"c:\\a.txt", 0},
        {"c:a.txt", 0},
        {"..", 0},
        {"..\\a", 0},
        {"a\\..\\b", 0},
        {"a/../b", 0},
        {"a\\..", 0},
        {"a\\..b\\c", 1},
        {"..a", 1},
        {"a\\.\\b", 1},
#ifdef _WIN32
        {"d\\CON", 0},
        {"d\\con.txt", 0},
        {"d\\Com1.dat", 0},
        {"d\\LPT9", 0},
        {"nul", 0},
        {"d\\aux.a.b", 0},
        {"d\\prn\\x.txt", 0},
        {"d\\a:b", 0},
        {"d\\console.txt", 1},
        {"d\\com10", 1},
        {"d\\lpt0", 1},
        // Windows would make the folder "..." without its dots.
        {"a\\...\\b", 0},
#else
        {"a\\...\\b", 1},
        {"d\\CON", 1},
        {"d\\con.txt", 1},
#endif
    };
    for (const Case& c : cases)
        EXPECT_EQ(NameIsSafe(c.name), c.safe) << "'" << c.name << "'";
}

TEST_F(UnpackTest, LaterRecordOfTheSameNameWins)
{
    std::vector<CraftRecord> records = {{0, 28, 5, 5, "dup\\x.txt"}, {0, 33, 6, 6, "dup\\x.txt"}};
    ReportCapture capture;
    EXPECT_EQ(Unpack(CraftArchiveFromRecords(records, "firstsecond")), 1);
    // Both records are logged as ok and both count: 5 + 6 = 11, although just six bytes remain on
    // disk.
    EXPECT_EQ(capture.log, UnpackLog({{"dup\\x.txt", true}, {"dup\\x.txt", true}}, 11));
    EXPECT_EQ(ReadBytes(OutFile("dup/x.txt")), "second");
}

TEST_F(UnpackTest, OverwritesFilesAndUsesExistingFolders)
{
    WriteBytes(OutFile("keep/old.txt"), "untouched");
    // Longer than the new content, so that writing over the old file without cutting it would
    // leave a tail after "new".
    WriteBytes(OutFile("keep/x.txt"), "a much longer old content that must vanish");
    ReportCapture capture;
    EXPECT_EQ(Unpack(CraftArchive({{"keep\\x.txt", "new", true}})), 1);
    EXPECT_EQ(ReadBytes(OutFile("keep/x.txt")), "new");
    EXPECT_EQ(ReadBytes(OutFile("keep/old.txt")), "untouched");
}

TEST_F(UnpackTest, WrittenTotalOfOneMegabytePrintsOnePointZeroZero)
{
    // Together with the ten bytes of the second entry this makes exactly 1048576. It shows that a
    // megabyte is 2^20 bytes here: divided by 1000000, the same total would print as 1.05.
    std::string big(1048576 - 10, 'q');
    ReportCapture capture;
    EXPECT_EQ(Unpack(CraftArchive({{"m\\big.bin", big, true}, {"m\\ten.bin", "0123456789", false}})), 1);
    EXPECT_NE(capture.log.find("size: 1048576 (1.00MB) written.\r\n"), std::string::npos) << capture.log;
}

TEST_F(UnpackTest, LeftOverArchiveOfAFailedPackIsABrokenFat)
{
    // What a failed pack leaves: placeholder header (both FAT sizes 0) and data.
    std::string bytes = EncodeHeaderBytes(2, 2, 28, 0, 0, 0) + "somedata";
    ReportCapture capture;
    EXPECT_EQ(Unpack(bytes), 0);
    EXPECT_EQ(capture.log, "ERROR: broken FAT.\r\n");
}

// Returns nonzero to select an entry, and counts its calls through `context`, the pointer handed
// to Unpack.
int SelectTxt(const char* name, void* context)
{
    ++*static_cast<int*>(context);
    std::string n = name;
    // The length is tested first because size() - 4 would wrap around for a shorter name and
    // compare() would then throw.
    return n.size() >= 4 && n.compare(n.size() - 4, 4, ".txt") == 0;
}

TEST_F(UnpackTest, SelectedEntriesOnlyAreWrittenLoggedAndCounted)
{
    int calls = 0;
    std::vector<CraftFile> files = {{"s\\a.txt", "aa", true}, {"s\\b.ogg", "bbb", false}, {"s\\c.txt", "cccc", false}};
    ReportCapture capture;
    EXPECT_EQ(Unpack(CraftArchive(files), SelectTxt, &calls), 1);
    // The entry left out does not show up as a failure: it has no line, its 3 bytes are missing
    // from the total of 2 + 4, and the result stays 1.
    EXPECT_EQ(capture.log, UnpackLog({{"s\\a.txt", true}, {"s\\c.txt", true}}, 6));
    EXPECT_EQ(ListTree(out), (std::vector<std::string>{"s/", "s/a.txt", "s/c.txt"}));
    EXPECT_EQ(capture.progress_max, 2u);
    EXPECT_EQ(capture.progress_steps, 2);
    // Each record has to be offered at least once. The exact number is left open, so the unpack
    // may ask about a name again.
    EXPECT_GE(calls, 3);
}

TEST_F(UnpackTest, SameResultForEveryThreadCount)
{
    std::vector<CraftFile> files;
    // Sizes run from 100 to 100 + 39 * 37 = 1543 bytes, and every third file is stored, so the
    // threads get work of uneven length and of both kinds.
    for (int i = 0; i < 40; i++)
        files.push_back({"t\\f" + std::to_string(i) + ".txt", std::string(100 + i * 37, (char)('a' + i % 26)), i % 3 != 0});
    files.push_back({"t\\empty.txt", "", false});
    std::string bytes = CraftArchive(files);
    std::string expected;
    for (int threads : {1, 2, 5, 0}) {
        SCOPED_TRACE(threads);
        // A new folder for each thread count; otherwise files left by the previous run could hide
        // ones that this run failed to write.
        TempDir other;
        WriteBytes(other.Sub("in.pak"), bytes);
        ReportCapture capture;
        CurrentDirGuard cd(other.path);
        EXPECT_EQ(UnpackWithThreads(threads, "in.pak"), 1);
        // The first pass, with one thread, sets the log that the others must match, so the lines
        // have to come in record order and not in the order in which threads finish.
        if (expected.empty())
            expected = capture.log;
        EXPECT_EQ(capture.log, expected);
        // Samples 0, 13, 26 and 39: the first and last are stored, the two between are compressed.
        // The index also fits `files` because the empty entry was added after the forty.
        for (int i = 0; i < 40; i += 13)
            EXPECT_EQ(ReadBytes(other.Sub("t/f" + std::to_string(i) + ".txt")), files[i].content);
    }
}

}  // namespace

namespace {

// Compressed entries much larger than the inflater's buffers: the one whose stream gives
// its size is written whole, ones that declare a byte more or less fail and leave nothing.
TEST_F(UnpackTest, LargeStreamsAreWrittenWholeOrNotAtAll)
{
    std::string text;
    // Grows to at least 3145733 bytes, in rows of about 21, so some 150,000 of them. The product
    // stays within an int up to i = 271181, which limits how far this text can be made to grow.
    for (int i = 0; text.size() < (3u << 20) + 5; i++)
        text += "row " + std::to_string(i * 7919 % 100003) + " of the map\n";
    std::string stream = ZlibCompress(text);
    int32_t size = (int32_t)text.size(), packed = (int32_t)stream.size();
    // All three records share one offset and one stream, so the declared size alone decides which
    // of them succeeds.
    std::vector<CraftRecord> records = {
        {1, 28, packed, size, "data\\whole.txt"},
        {1, 28, packed, size - 1, "data\\short.txt"},
        {1, 28, packed, size + 1, "data\\long.txt"},
    };
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        request.threads = threads;
        ReportCapture capture;
        EXPECT_EQ(Unpack(CraftArchiveFromRecords(records, stream)), 0);
        EXPECT_EQ(capture.log,
                  UnpackLog({{"data\\whole.txt", true}, {"data\\short.txt", false}, {"data\\long.txt", false}},
                            size));
        EXPECT_EQ(ReadBytes(OutFile("data/whole.txt")), text);
        // The failed entries are found out only after much of the stream may have been inflated,
        // so this also checks that no partly written file stays behind.
        EXPECT_EQ(ListTree(out), (std::vector<std::string>{"data/", "data/whole.txt"}));
    }
}

// Each new folder costs one mkdir, however many entries it holds; the folders known are
// the run's own, so a second run into a tree removed meanwhile makes them again.
TEST_F(UnpackTest, EveryFolderIsMadeOncePerRun)
{
    std::vector<CraftFile> files;
    // Odd numbers go to `data\a` and even ones to `data\b\c`, so the runs keep switching folders.
    // `data\b` holds no file of its own and has to be made on the way to `c`.
    for (int i = 0; i < 12; i++)
        files.push_back({"data\\" + std::string(i % 2 ? "a\\" : "b\\c\\") + std::to_string(i) + ".txt", "x", i % 3 == 0});
    files.push_back({"data\\top.txt", "t", false});
    std::string bytes = CraftArchive(files);
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        request.threads = 1;
        FileFaultScope faults;
        // Armed again in each round, so the 4 below is the count of one run and not of both.
        ArmFileFault(kFileOpMkdir, 1000);  // counts the calls, never fails here
        ReportCapture capture;
        ASSERT_EQ(Unpack(bytes), 1) << capture.log;
        EXPECT_EQ(FileCallsSeen(kFileOpMkdir), 4);  // data, data/a, data/b, data/b/c
        EXPECT_EQ(ReadBytes(OutFile("data/b/c/0.txt")), "x");
        // Clears the tree for the second round. If the list of known folders outlived the run,
        // that round would skip its mkdir calls and have nowhere to write.
        std::filesystem::remove_all(OutFile("data"));
    }
}

}  // namespace
