// Checking an archive without extracting it: one line per entry, the protection word, the verdict.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/reading/archive_check.h"
#include "engine/platform/file_system.h"
#include "engine/packing/packer.h"
#include "engine/format/pak_format.h"
#include "engine/unpacking/unpacker.h"
#include "support/test_support.h"

namespace {

// Two good entries around `middle`, in an archive whose protection word fits `password`
// (none, or "secret"). The word is made from the published mask and the hash of "secret",
// 2867, from an independent implementation: not with the engine's ProtectionWord.
std::string ArchiveWith(const CraftRecord& middle, const std::string& middle_data, const char* password)
{
    EXPECT_TRUE(!password || std::string(password) == "secret");
    const uint32_t hash = password ? 2867u : 0u;
    std::string a = "first entry first entry first entry";
    std::string sa = ZlibCompress(a);
    // Record offsets count from the start of the archive, and entry data begins at byte 28, so
    // this is the file offset where `middle_data` lands, right behind the first entry's stream.
    int32_t after_a = (int32_t)(28 + sa.size());
    CraftRecord m = middle;
    // Callers give the middle offset relative to `middle_data`: 0 means its first byte. After the
    // shift, -1000 is still negative, because the first stream is far shorter than that.
    m.ofs += after_a;
    // The fields are flags, offset, packed size, unpacked size and name. Flag 1 marks a zlib
    // stream and 0 stored bytes, which is why the last record has 4 for both sizes of "cccc".
    std::vector<CraftRecord> records = {{1, 28, (int32_t)sa.size(), (int32_t)a.size(), "v\\a.txt"},
                                        m,
                                        {0, (int32_t)(after_a + middle_data.size()), 4, 4, "v\\c.ogg"}};
    std::string fat = EncodeFat(records);
    std::string packed = ZlibCompress(fat);
    // The word covers the packed FAT's byte sum, both FAT sizes, the password hash and the mask.
    // XOR with a hash of 0 changes nothing, so an archive without a password needs no separate
    // formula.
    uint32_t word = ByteSum(packed) ^ (uint32_t)packed.size() ^ (uint32_t)fat.size() ^ hash ^ kPublishedProtectionMask;
    return AssembleArchive(2, 3, sa + middle_data + "cccc", packed, (int32_t)fat.size(), word);
}

struct VerifyRun {
    int result;
    std::string log;
};

// Runs one check on an archive alone in a fresh folder. Besides returning the verdict and the log,
// it expects of each run that no file appears and that the global entry table ends up empty.
VerifyRun Verify(const std::string& bytes, const char* password)
{
    // The entry table is global, so leftovers of an earlier test would spoil the null check at the
    // end.
    ReleaseEntryTable();
    TempDir dir;
    WriteBytes(dir.Sub("v.pak"), bytes);
    ReportCapture capture;
    int result;
    {
        // The run happens inside the temporary folder, so a file written under a relative name
        // would show up in the listing below. The block ends the guard before that folder is
        // listed and removed.
        CurrentDirGuard cd(dir.path);
        result = VerifyArchive(dir.Sub("v.pak").c_str(), password, ProcessSink());
    }
    EXPECT_EQ(ListTree(dir.path), std::vector<std::string>{"v.pak"}) << "verify writes nothing";
    EXPECT_EQ(g_entry_table.entries, nullptr);
    return {result, capture.log};
}

// The same bytes are checked without and with the password. Only v\c.ogg is stored, so the stored
// count is 1.
TEST(Verify, GoodArchive)
{
    std::string b = "middle";
    std::string sb = ZlibCompress(b);
    std::string bytes = ArchiveWith({1, 0, (int32_t)sb.size(), 6, "v\\b.txt"}, sb, "secret");
    // Without a password the protection word is not judged: the archive was made for "secret", yet
    // the run succeeds and its log has no line about the word.
    VerifyRun plain = Verify(bytes, nullptr);
    EXPECT_EQ(plain.result, 1);
    EXPECT_EQ(plain.log, "\r\nv\\a.txt  .....  ok\r\nv\\b.txt  .....  ok\r\nv\\c.ogg  .....  ok\r\n"
                         "\r\nstored entries checked for bounds and size only (the format keeps no checksum for them): 1\r\n"
                         "\r\nVerify successful!\r\n");
    VerifyRun with = Verify(bytes, "secret");
    EXPECT_EQ(with.result, 1);
    EXPECT_EQ(with.log, "\r\nv\\a.txt  .....  ok\r\nv\\b.txt  .....  ok\r\nv\\c.ogg  .....  ok\r\n"
                        "\r\nstored entries checked for bounds and size only (the format keeps no checksum for them): 1\r\n"
                        "\r\nprotection word: ok\r\n\r\nVerify successful!\r\n");
}

TEST(Verify, WrongPasswordCountsAsOneError)
{
    // The middle entry is stored this time, so together with v\c.ogg the stored count becomes 2.
    std::string bytes = ArchiveWith({0, 0, 3, 3, "v\\b.txt"}, "bbb", "secret");
    // Only the case of the first letter differs from "secret". The entries are still checked and
    // logged as ok; the mismatch alone adds the one error and turns the result to 0.
    VerifyRun run = Verify(bytes, "Secret");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.log, "\r\nv\\a.txt  .....  ok\r\nv\\b.txt  .....  ok\r\nv\\c.ogg  .....  ok\r\n"
                       "\r\nstored entries checked for bounds and size only (the format keeps no checksum for them): 2\r\n"
                       "\r\nERROR: the password does not match the protection word.\r\n\r\n1 errors found!\r\n");
}

// The reason why an unpack fails the entry v\b.txt of the archive, as it tells it after
// the entry's FAILED line: "cannot unpack 'PATH': REASON"; "" when it tells none.
std::string UnpackReason(const std::string& bytes, const std::string& path)
{
    ReleaseEntryTable();
    TempDir dir;
    WriteBytes(dir.Sub("in.pak"), bytes);
    MakeFolders(dir.Sub("out"));
    ReportCapture capture;
    // An unpack writes into the current folder, so it runs in an empty one beside the archive.
    // Being declared after `dir`, the guard is undone first, and the folder is no longer current
    // when it is removed.
    CurrentDirGuard cd(dir.Sub("out"));
    EXPECT_EQ(UnpackArchive(dir.Sub("in.pak").c_str()), 0);
    // `path` must be spelled as the unpacker prints it: with the host separator for an accepted
    // name, but as the archive holds it for a refused one.
    std::string head = "cannot unpack '" + path + "': ";
    for (const std::string& warning : capture.warnings)
        if (warning.rfind(head, 0) == 0)
            return warning.substr(head.size());
    return "";
}

// Each fault with its reason, the format's or zlib's, told alike by verify (after BAD) and
// by unpack (after FAILED), whether the entry is inflated whole or through fixed buffers.
TEST(Verify, BadEntriesAreNamed)
{
    // These are 13 bytes (6 + 1 + 6), so the cases below claim 12, 13 or 14 to be one short, right
    // or one over.
    std::string b = "middle middle";
    std::string sb = ZlibCompress(b);
    // A zlib stream ends in a four-byte Adler-32 of the content. Flipping a bit of the last byte
    // leaves the deflate data intact, so all 13 bytes inflate and only the final check fails. The
    // "cut short" case drops those four bytes instead, hence "after 13 of 13 bytes".
    std::string wrong_sum = sb;
    wrong_sum.back() = (char)(wrong_sum.back() ^ 1);
    std::string s240 = ZlibCompress(std::string(240, 'q'));
    // Entries past the inflater's buffers (256 KiB) are read and inflated in pieces.
    std::string big = ZlibCompress(std::string(400000, 'w'));
    // For a claimed size of 300000, the exact length is told up to 524288 bytes, twice the 256 KiB
    // buffer. 400000 is below that and is named; 800000 is above it and gives only "more than
    // 524288".
    std::string bigger = ZlibCompress(std::string(800000, 'w'));
    struct Case {
        const char* what;
        uint32_t flags;  // of the middle record, v\b.txt
        // `ofs` is relative to `data`. `szc` is what the record claims, not what is there: the
        // "outside" case claims 100000 bytes over a single one.
        int32_t ofs, szc, sz;
        std::string data;
        // The exact text expected from both sides. For "damaged" the stream starts with 0x33 0x33,
        // which is 13107 and leaves 25 when divided by 31; a zlib header must leave 0, hence
        // "incorrect header check".
        std::string reason;
    } cases[] = {
        {"outside", 0, 0, 100000, 100000, "x", "data lies outside the archive"},
        {"negative ofs", 0, -1000, 4, 4, "x", "data lies outside the archive"},
        {"inflates short", 1, 0, (int32_t)sb.size(), 14, sb, "inflates to 13 bytes, not 14"},
        {"inflates long", 1, 0, (int32_t)sb.size(), 12, sb, "inflates to 13 bytes, not 12"},
        {"inflates far longer", 1, 0, (int32_t)s240.size(), 100, s240, "inflates to 240 bytes, not 100"},
        {"damaged", 1, 0, (int32_t)sb.size(), 13, std::string(sb.size(), '\x33'),
         "its zlib data is damaged (incorrect header check)"},
        {"wrong checksum", 1, 0, (int32_t)wrong_sum.size(), 13, wrong_sum,
         "its zlib data is damaged (incorrect data check)"},
        {"cut short", 1, 0, (int32_t)sb.size() - 4, 13, sb.substr(0, sb.size() - 4), "is cut short after 13 of 13 bytes"},
        {"big, long", 1, 0, (int32_t)big.size(), 300000, big, "inflates to 400000 bytes, not 300000"},
        {"big, far longer", 1, 0, (int32_t)bigger.size(), 300000, bigger,
         "inflates to more than 524288 bytes, not 300000"},
        // An unpack seeks to ofs even for an empty file.
        {"size 0 at a negative ofs", 0, -100000, 0, 0, "", "data lies outside the archive"},
    };
    // The verify log keeps the archive's backslash, while the unpacker's warning uses the host's
    // separator, so the path to look for is built for the host.
    std::string host = std::string("v") + kHostSeparator + "b.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = ArchiveWith({c.flags, c.ofs, c.szc, c.sz, "v\\b.txt"}, c.data, nullptr);
        VerifyRun run = Verify(bytes, nullptr);
        EXPECT_EQ(run.result, 0);
        // The entry after the bad one is still checked. The stored count stays 1 even where the
        // middle record is a stored one, because an entry that fails is left out of it.
        EXPECT_EQ(run.log, "\r\nv\\a.txt  .....  ok\r\nv\\b.txt  .....  BAD: " + c.reason +
                               "\r\nv\\c.ogg  .....  ok\r\n" "\r\nstored entries checked for bounds and size only (the format keeps no checksum for them): 1\r\n\r\n1 errors found!\r\n");
        EXPECT_EQ(UnpackReason(bytes, host), c.reason);
    }
}

// The names an unpack refuses are refused here too, with good data under them.
TEST(Verify, NamesAnUnpackRefusesAreBad)
{
    struct Case {
        std::string name;
        const char* reason;
    } cases[] = {
        {"..\\v\\b.txt", "unsafe name"},
        {"\\v\\b.txt", "unsafe name"},
        {"c:v.txt", "unsafe name"},
        {"v\\b\x1b[1A.txt", "unsafe name"},
        {"v\\b\r\nok.txt", "unsafe name"},
        {"v\\.", "name is a folder, not a file"},
        {"v\\", "name is a folder, not a file"},
        {"v\\a.txt\\b.txt", "a file and a folder share this name"},  // v\a.txt is a file already
        {"v\\.\\a.txt\\b.txt", "a file and a folder share this name"},
        {"v", "a file and a folder share this name"},  // v is a folder already
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three stored bytes with matching sizes and a valid offset leave the name as the one
        // thing that can fail.
        std::string bytes = ArchiveWith({0, 0, 3, 3, c.name}, "bbb", nullptr);
        VerifyRun run = Verify(bytes, nullptr);
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.log, "\r\nv\\a.txt  .....  ok\r\n" + c.name + "  .....  BAD: " + c.reason +
                               "\r\nv\\c.ogg  .....  ok\r\n" "\r\nstored entries checked for bounds and size only (the format keeps no checksum for them): 1\r\n\r\n1 errors found!\r\n");
        // An unpack refuses the name before it touches the disk, for the same reason; a
        // clash it finds only when the system refuses the file or folder.
        if (std::string(c.reason).find("share") == std::string::npos) {
            // The raw archive name is passed, not a host path, since the refusal quotes the name
            // before any conversion.
            EXPECT_EQ(UnpackReason(bytes, c.name), c.reason);
        }
    }
}

// Verify passes exactly the archives that unpack into an empty folder without a failed entry.
TEST(Verify, PassesWhatUnpackWritesWithoutFailure)
{
    std::string b = "middle middle";
    std::string sb = ZlibCompress(b);
    // Each record sits over the same stream; the stored ones simply take its leading bytes. The
    // last one claims more than deflate's limit of about 1032 to 1 could yield: a 17-byte stream
    // would claim 1032 * 17 + 65 = 17609 bytes, while the real content is 13.
    std::vector<CraftRecord> middles = {
        {1, 0, (int32_t)sb.size(), 13, "v\\b.txt"},   {1, 0, (int32_t)sb.size(), 12, "v\\b.txt"},
        {0, -100000, 0, 0, "v\\b.txt"},               {0, 0, 0, 0, "v\\b.txt"},
        {0, 0, 13, 0, "v\\b.txt"},                    {0, 0, 0, 5, "v\\b.txt"},
        {0, 0, 3, 3, "v\\.\\b.txt"},                {0, 0, 3, 3, "v\\\\b.txt"},
        {0, 0, 3, 3, "v\\."},                         {0, 0, 3, 3, "v\\a.txt\\x"},
        {0, 0, 3, 3, "v"},                              {0, 0, 3, 3, "..\\b"},
        {0, 0, 3, 3, "v\\\x7f.txt"},                 {0, 0, 3, 3, "v\\\x1f.txt"},
        {1, 0, (int32_t)sb.size(), 1032 * (int32_t)sb.size() + 65, "v\\b.txt"},
    };
    for (const CraftRecord& m : middles) {
        // Several records share a name, so the size is needed to tell them apart in a failure
        // message.
        SCOPED_TRACE(m.name + " sz " + std::to_string(m.sz));
        std::string bytes = ArchiveWith(m, sb, nullptr);
        // This also leaves the global entry table released, which the unpack below starts from.
        VerifyRun verify = Verify(bytes, nullptr);
        TempDir dir;
        WriteBytes(dir.Sub("in.pak"), bytes);
        MakeFolders(dir.Sub("out"));
        ReportCapture capture;
        CurrentDirGuard cd(dir.Sub("out"));
        // No verdict is written down per record. The two results, 1 or 0, only have to agree, so a
        // change to one side's rules must be made on the other side too.
        EXPECT_EQ(verify.result, UnpackArchive(dir.Sub("in.pak").c_str())) << verify.log << capture.log;
    }
}

// Many entries may share one stream; each is logged, the stream is checked once.
TEST(Verify, EntriesSharingOneStream)
{
    std::string text = "shared content shared content";
    std::string stream = ZlibCompress(text);
    for (bool damaged : {false, true}) {
        // The two header bytes are kept so that the header check passes and the fault lies in the
        // deflate data. In 0x44 the block type bits read 2, a block with its own code tables, and
        // the repeated bytes then give an invalid set of code lengths.
        std::string data = damaged ? stream.substr(0, 2) + std::string(stream.size() - 2, '\x44') : stream;
        std::vector<CraftRecord> records;
        std::string expected = "\r\n";
        for (int i = 0; i < 2000; i++) {
            // All records point at byte 28 with equal sizes. The number in the name keeps them
            // distinct, so no name clash gets in the way.
            records.push_back({1, 28, (int32_t)stream.size(), (int32_t)text.size(), "s\\" + std::to_string(i)});
            expected += records.back().name +
                        (damaged ? "  .....  BAD: its zlib data is damaged (invalid code lengths set)\r\n" : "  .....  ok\r\n");
        }
        // No entry is stored, so the line about stored entries is absent. Each damaged entry
        // counts as an error of its own, although the stream is shared.
        expected += damaged ? "\r\n2000 errors found!\r\n" : "\r\nVerify successful!\r\n";
        VerifyRun run = Verify(CraftArchiveFromRecords(records, data), nullptr);
        EXPECT_EQ(run.result, damaged ? 0 : 1);
        EXPECT_EQ(run.log, expected);
    }
}

TEST(Verify, HeaderAndFatFailuresUseTheUnpackerLines)
{
    std::string good = ArchiveWith({0, 0, 3, 3, "v\\b.txt"}, "bbb", nullptr);
    std::string bad_sum = good;
    // Byte 20 lies within the 28 bytes before the entry data. No entry is touched, yet the run
    // stops before any entry line.
    bad_sum[20] = (char)(bad_sum[20] + 1);
    EXPECT_EQ(Verify("PAK\x03" + good.substr(4), nullptr).log, "ERROR: unknown header.\r\n");
    EXPECT_EQ(Verify(bad_sum, nullptr).log, "ERROR: broken FAT.\r\n");
    EXPECT_EQ(Verify(bad_sum, nullptr).result, 0);

    // The helper always writes its archive first, so the missing file needs a direct call with its
    // own capture.
    ReportCapture capture;
    TempDir dir;
    EXPECT_EQ(VerifyArchive(dir.Sub("missing.pak").c_str(), nullptr, ProcessSink()), 0);
    EXPECT_EQ(capture.log, "ERROR: can't open input file.\r\n");
}

TEST(Verify, PackedArchiveVerifiesWithItsPassword)
{
    TempDir dir;
    WriteBytes(dir.Sub("src/data/a.txt"), std::string(3000, 'a'));
    WriteBytes(dir.Sub("src/data/b.ogg"), "bbbb");
    ReleaseEntryTable();
    {
        ReportCapture capture;
        // Packing from inside src makes "data" a relative path.
        CurrentDirGuard cd(dir.Sub("src"));
        ASSERT_EQ(PackFolder("data", dir.Sub("game.pak").c_str(), "ogg", "pass word"), 1);
    }
    // The pack's capture ended with its block, so this log holds the verify output alone.
    ReportCapture capture;
    EXPECT_EQ(VerifyArchive(dir.Sub("game.pak").c_str(), "pass word", ProcessSink()), 1);
    // Here the word comes from the packer itself, so this ties the packer's and the checker's
    // computation together, with a space in the password.
    EXPECT_NE(capture.log.find("\r\nprotection word: ok\r\n\r\nVerify successful!\r\n"), std::string::npos)
        << capture.log;
}

}  // namespace
