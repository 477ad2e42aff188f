// Packing folders: archive bytes, log lines and statistics, the password word, and every
// way a pack can fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "engine/compression/chunked_deflate.h"
#include "engine/packing/engine_run.h"
#include "engine/format/pak_format.h"
#include "engine/packing/packer.h"
#include "support/file_faults_inject.h"
#include "fuzz/reference_index.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Extensions whose files are stored as they are (flags 0); a file with another extension is
// compressed (flags 1). The pack's first log line repeats the words in this order, each followed
// by a space, so changing this text changes the expected logs below.
const char* const kDefaultList = "wav ogg ym jpg png zip";

// The result depends on n and seed alone: the output of mt19937 is fixed by the C++ standard, so
// the same call gives the same bytes on every platform.
// PasswordIsHashedIntoTheProtectionWordAndNeverStored relies on this by calling it twice instead
// of keeping the content.
std::string Compressible(size_t n, unsigned seed)
{
    // Words from a small vocabulary: compresses to roughly a quarter.
    static const char* words[] = {"tile ", "sprite ", "level ", "music ", "door ", "key ", "wall ", "floor "};
    std::mt19937 rng(seed);
    std::string text;
    while (text.size() < n)
        text += words[rng() % 8];
    // The loop works in whole words and can overshoot by part of one; the cut gives exactly n
    // bytes, which the tests around a size limit depend on.
    text.resize(n);
    return text;
}

class PackTest : public ::testing::Test {
  public:
    TempDir dir;
    std::string src;
    std::string archive;
    int threads = 0;  // worker threads Pack and PackWithLimit ask for (0: the window's call)
    void SetUp() override
    {
        ReleaseEntryTable();
        src = dir.Sub("src");
        MakeFolders(src);
        MakeFolders(dir.Sub("out"));
        archive = dir.Sub("out/game.pak");
    }
    std::string Src(const std::string& relative) { return dir.Sub("src/" + relative); }
    // Packs src/<folder> into out/game.pak (or `output`) from src, as the window does, or
    // with a request for `threads` workers when the test set them (without a password); the
    // caller's ReportCapture records the log.
    int Pack(const char* folder, const char* list = kDefaultList, const char* password = nullptr,
             const std::string& output = std::string())
    {
        CurrentDirGuard cd(src);
        const char* to = output.empty() ? archive.c_str() : output.c_str();
        EXPECT_TRUE(threads == 0 || !password) << "a request for threads is made without a password";
        int result = threads ? PackWithThreads(threads, folder, to, list) : PackFolder(folder, to, list, password);
        EXPECT_EQ(g_entry_table.entries, nullptr) << "the table must be released";
        return result;
    }
    // Packs as Pack does, in a run whose archive may hold at most `limit` bytes (so that
    // small files reach the format's limit).
    int PackWithLimit(long long limit, const char* folder, const char* list, long long whole_file_bytes = 0)
    {
        CurrentDirGuard cd(src);
        EXPECT_EQ(ClaimEntryTable("BUG#1\r\n", ProcessSink()), 1);
        EngineRun run = ProcessRun();
        run.request.threads = threads;
        run.max_archive_bytes = limit;
        run.whole_file_bytes = whole_file_bytes;
        int result = PackFolderRun(&run, folder, archive.c_str(), list);
        EXPECT_EQ(g_entry_table.entries, nullptr) << "the table must be released";
        return result;
    }
};

// Checks what every finished archive holds and that it carries exactly these files.
ArchiveView ExpectFinishedArchive(const std::string& bytes, const std::map<std::string, std::string>& files)
{
    ArchiveView view = ReadArchive(bytes);
    EXPECT_TRUE(view.ok);
    if (!view.ok)
        return view;
    const ArchiveHeader& h = view.header;
    EXPECT_EQ(bytes.substr(0, 4), std::string("PAK\x02", 4));
    EXPECT_EQ(h.file_count, (int32_t)view.records.size());
    long long offset = kHeaderSizeV2, fat_size = 0;
    std::map<std::string, std::string> found;
    for (const CraftRecord& r : view.records) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.ofs, offset) << "data back to back in FAT order";
        EXPECT_TRUE(r.flags == 0 || r.flags == 1);
        if (r.flags == 0) {
            EXPECT_EQ(r.szc, r.sz);
        }
        if (r.sz == 0) {
            EXPECT_EQ(r.szc, 0);
        }
        offset += r.szc;
        fat_size += (long long)r.name.size() + 17;
        EXPECT_NO_THROW(found[r.name] = EntryContent(bytes, r));
    }
    EXPECT_EQ(h.fat_offset, offset);
    EXPECT_EQ(h.fat_size, fat_size);
    EXPECT_EQ((long long)bytes.size(), (long long)h.fat_offset + h.fat_packed_size);
    EXPECT_EQ(h.fat_checksum, ByteSum(view.packed_fat));
    EXPECT_EQ(found, files);
    return view;
}

// A failed pack leaves nothing at the output path (there was nothing before) and no
// temporary file beside it.
void ExpectNoArchiveLeft(const std::string& archive)
{
    EXPECT_FALSE(fs::exists(archive)) << archive;
    // Each item in the output's folder counts as a failure, so a test that puts something else
    // there must not call this; those tests count the folder's items instead.
    for (const auto& item : fs::directory_iterator(fs::path(archive).parent_path()))
        ADD_FAILURE() << "left behind: " << item.path().string();
}

std::vector<std::string> Names(const ArchiveView& view)
{
    std::vector<std::string> names;
    for (const CraftRecord& r : view.records)
        names.push_back(r.name);
    return names;
}

// The expected lines below are built by the test's own formula; pin it to known figures.
TEST(PackLogFigures, PercentagesAndMegabytes)
{
    // The figure is 100 minus the saving in whole percent: (1000 - 250) * 100 / 1000 = 75, so 25%
    // is printed.
    EXPECT_EQ(ExpectedPackEntryLine({1, 28, 250, 1000, "a"}), "a  .....  ok 25%       [ ofs=28 sz=1000 szc=250 ]\r\n");
    // The saving is cut down to a whole number, which rounds the printed figure up: 667 * 100 /
    // 1000 gives 66, hence 34% and not 33%.
    EXPECT_EQ(ExpectedPackEntryLine({1, 28, 333, 1000, "a"}), "a  .....  ok 34%       [ ofs=28 sz=1000 szc=333 ]\r\n");
    // Growth makes the saving negative: (10 - 18) * 100 / 10 = -80, and 100 + 80 = 180%.
    EXPECT_EQ(ExpectedPackEntryLine({1, 28, 18, 10, "a"}), "a  .....  ok 180%       [ ofs=28 sz=10 szc=18 ]\r\n");
    // A size of zero would divide by zero, so it has a fixed answer of 100%. The statistics do the
    // same for a total of 0.
    EXPECT_EQ(ExpectedPackEntryLine({1, 28, 0, 0, "a"}), "a  .....  ok 100%       [ ofs=28 sz=0 szc=0 ]\r\n");
    EXPECT_EQ(ExpectedPackEntryLine({0, 228, 100, 100, "b.ogg"}), "b.ogg  .....  ok       [ ofs=228 sz=100 szc=NA ]\r\n");
    // The same rounding applies to the totals: 100 bytes saved of 800 is 12.5%, cut to 12, so 88%
    // is printed.
    EXPECT_EQ(ExpectedPackStatistics(2, 800, 700),
              "\r\ndone: 2 files\r\nreduced to: 88%\r\nsize: 800 (0.00MB)  >  700 (0.00MB)\r\n");
    EXPECT_EQ(ExpectedPackStatistics(2, 900, 300),
              "\r\ndone: 2 files\r\nreduced to: 34%\r\nsize: 900 (0.00MB)  >  300 (0.00MB)\r\n");
    EXPECT_EQ(ExpectedPackStatistics(1, 0, 0), "\r\ndone: 1 files\r\nreduced to: 100%\r\nsize: 0 (0.00MB)  >  0 (0.00MB)\r\n");
    EXPECT_EQ(Megabytes(1572864), "1.50");
    EXPECT_EQ(Megabytes(1048576), "1.00");
}

TEST_F(PackTest, TextAndOggExample)
{
    std::string a = Compressible(800, 1), b = RandomBytes(100, 2);
    WriteBytes(Src("data/a.txt"), a);
    WriteBytes(Src("data/b.ogg"), b);
    ReportCapture capture;
    ASSERT_EQ(Pack("data"), 1);
    std::string bytes = ReadBytes(archive);
    ArchiveView view = ExpectFinishedArchive(bytes, {{"data\\a.txt", a}, {"data\\b.ogg", b}});
    ASSERT_EQ(view.records.size(), 2u);
    EXPECT_EQ(capture.log, "Extentions: wav ogg ym jpg png zip \r\n" + ExpectedPackBody(view.records, false));
    EXPECT_EQ(view.header.fat_size, 54);
    std::vector<std::string> names = Names(view);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"data\\a.txt", "data\\b.ogg"}));
#ifndef _WIN32
    ASSERT_EQ(Names(view), (std::vector<std::string>{"data\\a.txt", "data\\b.ogg"}));
    const CraftRecord& ra = view.records[0];
    EXPECT_EQ(ra.flags, 1u);
    EXPECT_EQ(ra.ofs, 28);
    EXPECT_EQ(ra.sz, 800);
    EXPECT_LT(ra.szc, 400);
    EXPECT_EQ(view.records[1].flags, 0u);
    EXPECT_EQ(view.records[1].ofs, 28 + ra.szc);
    EXPECT_EQ(view.header.fat_offset, 28 + ra.szc + 100);
    long long percent = 100 - ((long long)(800 - ra.szc) * 100) / 800;
    EXPECT_NE(capture.log.find("data\\a.txt  .....  ok " + std::to_string(percent) + "%       [ ofs=28 sz=800 szc=" +
                               std::to_string(ra.szc) + " ]\r\n"),
              std::string::npos);
    EXPECT_NE(capture.log.find("data\\b.ogg  .....  ok       [ ofs=" + std::to_string(28 + ra.szc) +
                               " sz=100 szc=NA ]\r\n"),
              std::string::npos);
#endif
    EXPECT_EQ(PasswordShareOfWord(bytes), kPublishedProtectionMask) << "no password: the mask alone";
    EXPECT_EQ(capture.progress_begins, 1);
    EXPECT_EQ(capture.progress_max, 2u);
    EXPECT_EQ(capture.progress_steps, 2);
}

#ifndef _WIN32
// The whole archive of stored files, typed byte by byte from the format: header, data back
// to back, FAT records. Only the packed FAT's bytes are the compressor's; zlib inflates
// them to the typed FAT, and the header's sum and protection word are checked against
// them. (POSIX only: the order of a folder's listing there is fixed, upper-cased names in
// byte order, as NTFS gives it; Wine passes on its host's order.)
TEST_F(PackTest, StoredFilesGiveTheseBytes)
{
    WriteBytes(Src("Data/B.ogg"), "OGG!");
    WriteBytes(Src("Data/c.PNG"), "");
    WriteBytes(Src("Data/Sub/a.wav"), "RIFF1");
    ReportCapture capture;
    ASSERT_EQ(Pack("Data", kDefaultList, "secret"), 1);
    const std::string bytes = ReadBytes(archive);
    const std::string header_start("PAK\x02"
                                   "\x03\x00\x00\x00"  // file_count 3
                                   "\x25\x00\x00\x00", // fat_offset 37 = 28 + 4 + 0 + 5
                                   12);
    const std::string fat_size("\x55\x00\x00\x00", 4);  // 85 = (10 + 17) + (10 + 17) + (14 + 17)
    const std::string data = "OGG!RIFF1";
    const std::string fat("\x00\x00\x00\x00\x1C\x00\x00\x00\x04\x00\x00\x00\x04\x00\x00\x00"
                          "data\\b.ogg\x00"
                          "\x00\x00\x00\x00\x20\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                          "data\\c.png\x00"
                          "\x00\x00\x00\x00\x20\x00\x00\x00\x05\x00\x00\x00\x05\x00\x00\x00"
                          "data\\sub\\a.wav\x00",
                          85);
    ASSERT_GT(bytes.size(), 37u);
    EXPECT_EQ(bytes.substr(0, 12), header_start);
    EXPECT_EQ(bytes.substr(16, 4), fat_size);
    EXPECT_EQ(bytes.substr(28, 9), data);
    const std::string packed_fat = bytes.substr(37);
    EXPECT_EQ(ReferenceLe32(bytes, 12), (uint32_t)packed_fat.size());
    EXPECT_EQ(ReferenceLe32(bytes, 20), ByteSum(packed_fat));
    EXPECT_EQ(ZlibUncompress(packed_fat, 85), fat);
    // 2867 (0xB33): the hash of "secret", from an independent implementation.
    EXPECT_EQ(PasswordShareOfWord(bytes), kPublishedProtectionMask ^ 0xB33u);
    EXPECT_EQ(capture.log, "Extentions: wav ogg ym jpg png zip \r\n"
                           "\r\n"
                           "data\\b.ogg  .....  ok       [ ofs=28 sz=4 szc=NA ]\r\n"
                           "data\\c.png  .....  ok       [ ofs=32 sz=0 szc=NA ]\r\n"
                           "data\\sub\\a.wav  .....  ok       [ ofs=32 sz=5 szc=NA ]\r\n"
                           "\r\ndone: 3 files\r\n"
                           "reduced to: 100%\r\n"
                           "size: 9 (0.00MB)  >  9 (0.00MB)\r\n"
                           "\r\nThe game archive is protected by a password.\r\n"
                           "\r\nPack successful!\r\n");
}
#endif

TEST_F(PackTest, AllEmptyFilesReportOneHundredPercent)
{
    WriteBytes(Src("data/a.txt"), "");
    WriteBytes(Src("data/b.ogg"), "");
    ReportCapture capture;
    ASSERT_EQ(Pack("data"), 1);
    ArchiveView view = ExpectFinishedArchive(ReadBytes(archive), {{"data\\a.txt", ""}, {"data\\b.ogg", ""}});
    // With no data written, both entries keep the first offset. The flag still follows the
    // extension and not the size, so the empty .ogg logs szc=NA while the empty .txt logs 100%.
    for (const CraftRecord& r : view.records) {
        EXPECT_EQ(r.ofs, 28);
        EXPECT_EQ(r.flags, r.name == "data\\a.txt" ? 1u : 0u);
    }
    EXPECT_EQ(view.header.fat_offset, 28);
#ifndef _WIN32
    EXPECT_EQ(capture.log, "Extentions: wav ogg ym jpg png zip \r\n"
                           "\r\n"
                           "data\\a.txt  .....  ok 100%       [ ofs=28 sz=0 szc=0 ]\r\n"
                           "data\\b.ogg  .....  ok       [ ofs=28 sz=0 szc=NA ]\r\n"
                           "\r\ndone: 2 files\r\n"
                           "reduced to: 100%\r\n"
                           "size: 0 (0.00MB)  >  0 (0.00MB)\r\n"
                           "\r\nPack successful!\r\n");
#else
    EXPECT_EQ(capture.log, "Extentions: wav ogg ym jpg png zip \r\n" + ExpectedPackBody(view.records, false));
#endif
}

TEST_F(PackTest, EmptyFileTakesTheOffsetOfTheNextEntry)
{
    std::string a = Compressible(5000, 3), c = Compressible(3000, 4);
    WriteBytes(Src("data/a.txt"), a);
    WriteBytes(Src("data/b.txt"), "");
    WriteBytes(Src("data/c.txt"), c);
    ReportCapture capture;
    ASSERT_EQ(Pack("data"), 1);
    ArchiveView view =
        ExpectFinishedArchive(ReadBytes(archive), {{"data\\a.txt", a}, {"data\\b.txt", ""}, {"data\\c.txt", c}});
    EXPECT_EQ(capture.log, "Extentions: wav ogg ym jpg png zip \r\n" + ExpectedPackBody(view.records, false));
    // Neighbours are compared in whatever order the scan gave, so the check holds on every
    // platform. If the empty file happens to come last it has no next entry and nothing is
    // compared.
    for (size_t i = 0; i + 1 < view.records.size(); i++)
        if (view.records[i].sz == 0) {
            EXPECT_EQ(view.records[i].ofs, view.records[i + 1].ofs);
        }
}

TEST_F(PackTest, CompressedEntryStaysCompressedWhenItGrows)
{
    // Random bytes do not deflate, and the stream's own framing comes on top, so this entry must
    // come out longer than its ten bytes. The packer keeps the compressed form and does not fall
    // back to storing it.
    std::string ten = RandomBytes(10, 5);
    WriteBytes(Src("data/ten.bin"), ten);
    ReportCapture capture;
    ASSERT_EQ(Pack("data"), 1);
    ArchiveView view = ExpectFinishedArchive(ReadBytes(archive), {{"data\\ten.bin", ten}});
    ASSERT_EQ(view.records.size(), 1u);
    const CraftRecord& r = view.records[0];
    EXPECT_EQ(r.flags, 1u);
    EXPECT_GT(r.szc, r.sz);
    // szc is larger than 10 here, so the product is negative and the subtraction raises the figure
    // above 100; a szc of 18 would give 180.
    long long percent = 100 - ((long long)(10 - r.szc) * 100) / 10;
    EXPECT_GT(percent, 100);
    EXPECT_NE(capture.log.find("data\\ten.bin  .....  ok " + std::to_string(percent) + "%       [ ofs=28 sz=10 szc=" +
                               std::to_string(r.szc) + " ]\r\n"),
              std::string::npos)
        << capture.log;
    EXPECT_EQ(capture.log, "Extentions: wav ogg ym jpg png zip \r\n" + ExpectedPackBody(view.records, false));
}

TEST_F(PackTest, ManyFilesStatisticsAndFlags)
{
    std::map<std::string, std::string> expected;
    // The names cover mixed case in folders and extensions, a file without an extension, double
    // extensions, nested folders and an empty listed file. OLD.PAK must be skipped while
    // old.pak.bak must be packed, because only the last extension counts.
    std::vector<const char*> names = {"Data/Music/Theme.OGG", "Data/Music/intro.wav", "Data/gfx/Tiles.PNG",
                                      "Data/gfx/map.txt",     "Data/gfx/deep/er/x.bin", "Data/readme",
                                      "Data/archive.tar.gz",  "Data/OLD.PAK",          "Data/old.pak.bak",
                                      "Data/empty.ym"};
#ifndef _WIN32
    names.push_back("Data/x.");  // Windows drops a name's trailing dot
#endif
    unsigned seed = 10;
    for (const char* name : names) {
        // Each file gets its own seed and length (1170 bytes for the first, with seed 10), so two
        // entries whose contents were swapped would not compare equal.
        std::string content = std::string(name) == "Data/empty.ym" ? "" : Compressible(200 + seed * 97, seed);
        seed++;
        WriteBytes(Src(name), content);
        std::string archive_name = name;
        // Builds the name expected in the archive: backslashes between folders and the letters A
        // to Z in lower case.
        for (char& ch : archive_name) {
            if (ch == '/')
                ch = '\\';
            if (ch >= 'A' && ch <= 'Z')
                ch = (char)(ch - 'A' + 'a');
        }
        // Files with the extension .pak are left out whatever their case, so this one is written
        // to disk but not expected. The progress maximum checked below does not count it either.
        if (archive_name != "data\\old.pak")
            expected[archive_name] = content;
    }
    ReportCapture capture;
    ASSERT_EQ(Pack("Data"), 1);
    ArchiveView view = ExpectFinishedArchive(ReadBytes(archive), expected);
    EXPECT_EQ(capture.log, "Extentions: wav ogg ym jpg png zip \r\n" + ExpectedPackBody(view.records, false));
    for (const CraftRecord& r : view.records) {
        // Listed extensions match without regard to case: Theme.OGG and Tiles.PNG are stored
        // although the list is in lower case.
        bool listed = r.name == "data\\music\\theme.ogg" || r.name == "data\\music\\intro.wav" ||
                      r.name == "data\\gfx\\tiles.png" || r.name == "data\\empty.ym";
        EXPECT_EQ(r.flags, listed ? 0u : 1u) << r.name;
    }
    EXPECT_EQ(capture.progress_max, (unsigned)expected.size());
    EXPECT_EQ(capture.progress_steps, (int)expected.size());
}

TEST_F(PackTest, PasswordIsHashedIntoTheProtectionWordAndNeverStored)
{
    const char* password = "Zebra-Secret-42";
    WriteBytes(Src("data/a.txt"), Compressible(1000, 6));
    ReportCapture capture;
    ASSERT_EQ(Pack("data", kDefaultList, password), 1);
    std::string bytes = ReadBytes(archive);
    ArchiveView view = ExpectFinishedArchive(bytes, {{"data\\a.txt", Compressible(1000, 6)}});
    ASSERT_TRUE(view.ok);
    // 61679 (0xF0EF): the password's hash, from an independent implementation.
    EXPECT_EQ(PasswordShareOfWord(bytes), kPublishedProtectionMask ^ 0xF0EFu);
    EXPECT_EQ(capture.log, "Extentions: wav ogg ym jpg png zip \r\n" + ExpectedPackBody(view.records, true));
    EXPECT_EQ(capture.log.find(password), std::string::npos);
    EXPECT_EQ(bytes.find(password), std::string::npos);
}

TEST_F(PackTest, EmptyPasswordStillWritesTheProtectionWord)
{
    WriteBytes(Src("data/a.txt"), "abc");
    for (const char* password : {(const char*)nullptr, ""}) {
        ReportCapture capture;
        ASSERT_EQ(Pack("data", kDefaultList, password), 1);
        std::string bytes = ReadBytes(archive);
        ArchiveView view = ExpectFinishedArchive(bytes, {{"data\\a.txt", "abc"}});
        ASSERT_TRUE(view.ok);
        EXPECT_EQ(PasswordShareOfWord(bytes), kPublishedProtectionMask);
        EXPECT_EQ(capture.log.find("password"), std::string::npos);
    }
}

TEST_F(PackTest, ReplacesAnExistingArchive)
{
    // The old file is far longer than the new archive. Had it been overwritten in place without
    // being cut, its tail would fail the size check in ExpectFinishedArchive.
    WriteBytes(archive, std::string(100000, 'o'));
    WriteBytes(Src("data/a.txt"), "new");
    ReportCapture capture;
    ASSERT_EQ(Pack("data"), 1);
    ExpectFinishedArchive(ReadBytes(archive), {{"data\\a.txt", "new"}});
}

TEST_F(PackTest, ArchiveInsideThePackedFolderIsLeftOut)
{
    WriteBytes(Src("data/a.txt"), "inside");
    std::string first, second;
    // On the first pass self.pak is not there yet; on the second it lies in the folder being
    // scanned. Equal bytes show that the earlier archive did not become an entry of the new one.
    for (std::string* bytes : {&first, &second}) {
        ReportCapture capture;
        ASSERT_EQ(Pack("data", kDefaultList, nullptr, "data/self.pak"), 1);
        *bytes = ReadBytes(Src("data/self.pak"));
    }
    EXPECT_EQ(first, second);
    ExpectFinishedArchive(second, {{"data\\a.txt", "inside"}});
}

TEST_F(PackTest, SameBytesAndLogForEveryThreadCount)
{
    for (int i = 0; i < 30; i++)
        WriteBytes(Src("data/d" + std::to_string(i % 4) + "/f" + std::to_string(i) + (i % 5 ? ".txt" : ".ogg")),
                   i % 7 ? Compressible(100 + i * 411, i) : "");
    std::string bytes, log;
    for (int workers : {1, 2, 4, 0}) {
        SCOPED_TRACE(workers);
        threads = workers;
        ReportCapture capture;
        ASSERT_EQ(Pack("data"), 1);
        if (bytes.empty()) {
            bytes = ReadBytes(archive);
            log = capture.log;
        }
        EXPECT_EQ(ReadBytes(archive), bytes);
        EXPECT_EQ(capture.log, log);
        EXPECT_EQ(capture.progress_steps, 30);
    }
}

// Files too large to hold whole are streamed and compressed piece by piece on the workers:
// the archive still depends on nothing but the files, and such a stream is the chunked
// zlib stream of the file, within 1% of compressing it whole.
TEST_F(PackTest, StreamedFilesGiveTheSameBytesForEveryThreadCount)
{
    // Files above 1 MiB are streamed here, to keep the case quick.
    const size_t whole = 1 << 20;
    std::map<std::string, std::string> files = {
        {"data\\a.txt", Compressible(1000, 1)},
        {"data\\big\\level.txt", Compressible(whole + 3 * kDeflateChunkBytes + 17, 2)},
        {"data\\big\\noise.bin", RandomBytes(whole + kDeflateChunkBytes / 2, 3)},
        {"data\\held_whole.txt", Compressible(whole, 4)},
        {"data\\one_byte_more.txt", Compressible(whole + 1, 5)},
        {"data\\z.txt", Compressible(5000, 6)},
    };
    for (const auto& file : files) {
        std::string path = file.first.substr(5);
        std::replace(path.begin(), path.end(), '\\', '/');
        WriteBytes(Src("data/" + path), file.second);
    }
    std::string bytes, log;
    for (int workers : {1, 2, 3, 8}) {
        SCOPED_TRACE(workers);
        threads = workers;
        ReportCapture capture;
        ASSERT_EQ(PackWithLimit(0, "data", "", (long long)whole), 1) << capture.log;
        if (bytes.empty()) {
            bytes = ReadBytes(archive);
            log = capture.log;
        }
        EXPECT_EQ(ReadBytes(archive), bytes);
        EXPECT_EQ(capture.log, log);
    }
    ArchiveView view = ExpectFinishedArchive(bytes, files);
    for (const CraftRecord& r : view.records) {
        SCOPED_TRACE(r.name);
        const std::string& content = files[r.name];
        if (content.size() <= whole)
            continue;
        std::vector<uint8_t> chunked;
        ASSERT_EQ(DeflateChunkedBuffer((const uint8_t*)content.data(), content.size(), 1, 0, &chunked), 1);
        EXPECT_EQ(StoredData(bytes, r), std::string(chunked.begin(), chunked.end()));
        EXPECT_LE((double)r.szc, (double)ZlibCompress(content).size() * 1.01);
    }
}

// Failure rows.

TEST_F(PackTest, RefusesATableLeftInUse)
{
    TableReleaser releaser;
    WriteBytes(Src("data/a.txt"), "a");
    WriteBytes(archive, "keep");
    // A table left behind: claimed and filled, never released.
    ASSERT_EQ(ClaimEntryTable("BUG#9\r\n", ProcessSink()), 1);
    ASSERT_EQ(AppendNamedEntry("left\\over.txt", kScanGrowStep), 1);
    ReportCapture capture;
    CurrentDirGuard cd(src);
    EXPECT_EQ(PackFolder("data", archive.c_str(), kDefaultList, nullptr), 0);
    EXPECT_EQ(capture.log, "BUG#1\r\n");
    ASSERT_NE(g_entry_table.entries, nullptr);
    EXPECT_EQ(g_entry_table.count, 1);
    EXPECT_STREQ(g_entry_table.entries[0].name, "left\\over.txt");
    EXPECT_EQ(ReadBytes(archive), "keep");
    EXPECT_EQ(capture.progress_begins, 0);
}

TEST_F(PackTest, NoInputFiles)
{
    MakeFolders(Src("empty/a/b"));
    WriteBytes(Src("paks/x.pak"), "PAK");
    WriteBytes(Src("paks/sub/Y.PAK"), "PAK");
    // Three ways to find nothing: folders without files, folders holding only .pak files, and a
    // folder that does not exist. All end with the same message.
    for (const char* folder : {"empty", "paks", "missing"}) {
        SCOPED_TRACE(folder);
        WriteBytes(archive, "keep");
        ReportCapture capture;
        EXPECT_EQ(Pack(folder, "ogg"), 0);
        EXPECT_EQ(capture.log, "Extentions: ogg \r\nERROR: no input files found.\r\n");
        EXPECT_EQ(ReadBytes(archive), "keep");
        EXPECT_EQ(capture.progress_begins, 0);
        // The second half repeats the pack without an archive in place: the first must leave an
        // existing one untouched, this one must not create any.
        fs::remove(archive);
        ReportCapture again;
        EXPECT_EQ(Pack(folder, "ogg"), 0);
        EXPECT_FALSE(fs::exists(archive));
    }
}

TEST_F(PackTest, OutputCannotBeCreated)
{
    WriteBytes(Src("data/a.txt"), "a");
    MakeFolders(dir.Sub("out/folder.pak"));
    // The first output lies in a folder that does not exist and must not be created; the second is
    // the name of an existing folder. Both fail before progress begins, so no entry is read.
    for (const std::string& output : {dir.Sub("out/missing/game.pak"), dir.Sub("out/folder.pak")}) {
        SCOPED_TRACE(output);
        ReportCapture capture;
        EXPECT_EQ(Pack("data", "", nullptr, output), 0);
        EXPECT_EQ(capture.log, "Extentions: \r\nERROR: can't create output file.\r\n");
        EXPECT_EQ(capture.progress_begins, 0);
    }
    EXPECT_FALSE(fs::exists(dir.Sub("out/missing")));
}

// The middle of three stored files is spoiled after the scan, before its data is read:
// its entry fails, the others are written, and the pack ends without a FAT.
void ExpectMiddleEntryFails(PackTest* t, const std::function<void()>& spoil)
{
    WriteBytes(t->Src("data/a.txt"), "first file");
    WriteBytes(t->Src("data/b.txt"), "second file");
    WriteBytes(t->Src("data/c.txt"), "third file!");
    ReportCapture capture;
    // When progress begins the table is already filled, so spoiling the file here leaves an entry
    // without readable data. Spoiling it earlier would only make the scan miss it.
    capture.on_progress_begin = [&](unsigned) { spoil(); };
    // The list holds txt, so the entries are stored and their sizes known. The failed entry takes
    // no room: a.txt ends at 28 + 10 = 38 and c.txt starts there. The totals count 10 + 11 = 21
    // bytes, while the file count stays at 3.
    EXPECT_EQ(t->Pack("data", "txt"), 0);
    ExpectNoArchiveLeft(t->archive);
#ifndef _WIN32
    // Stored entries: the sizes are known, so the whole log is.
    EXPECT_EQ(capture.log, "Extentions: txt \r\n\r\n"
                           "data\\a.txt  .....  ok       [ ofs=28 sz=10 szc=NA ]\r\n"
                           "data\\b.txt  .....  FAILED\r\n"
                           "data\\c.txt  .....  ok       [ ofs=38 sz=11 szc=NA ]\r\n"
                           "\r\ndone: 3 files\r\n"
                           "reduced to: 100%\r\n"
                           "size: 21 (0.00MB)  >  21 (0.00MB)\r\n"
                           "\r\n1 errors found!\r\n");
#else
    EXPECT_NE(capture.log.find("data\\b.txt  .....  FAILED\r\n"), std::string::npos);
#endif
    EXPECT_EQ(capture.progress_max, 3u);
    // A failed entry also moves the progress on, so it still reaches its maximum.
    EXPECT_EQ(capture.progress_steps, 3);
}

TEST_F(PackTest, FileRemovedAfterTheScanFailsItsEntryOnly)
{
    ExpectMiddleEntryFails(this, [&] { fs::remove(Src("data/b.txt")); });
}

TEST_F(PackTest, FileTurnedIntoAFolderAfterTheScanFailsItsEntryOnly)
{
    ExpectMiddleEntryFails(this, [&] {
        // The name still exists after this, but as a folder, so a check for existence alone would
        // not catch it.
        fs::remove(Src("data/b.txt"));
        MakeFolders(Src("data/b.txt"));
    });
}

// As a file without read permission does for everyone but root, through the test build's
// file layer so that it runs as root and on Windows too. The entries are stored, so the
// writer opens them in table order once the progress begins: b.txt's is the second open.
TEST_F(PackTest, FileThatRefusesToOpenFailsItsEntryOnly)
{
    FileFaultScope faults;
    // One worker opens the files in table order, so the second open is b.txt's; with two,
    // a.txt and b.txt are opened in either order.
    threads = 1;
    ExpectMiddleEntryFails(this, [&] { ArmFileFault(kFileOpOpen, 2); });
    EXPECT_EQ(FileFaultsFired(kFileOpOpen), 1);
}

TEST_F(PackTest, FailedPackKeepsTheEarlierArchiveByteForByte)
{
    WriteBytes(Src("data/a.txt"), Compressible(2000, 8));
    WriteBytes(Src("data/b.txt"), "gone");
    {
        ReportCapture capture;
        ASSERT_EQ(Pack("data"), 1);
    }
    std::string earlier = ReadBytes(archive);
    // The content changes between the packs, so an archive replaced by the failed pack would
    // differ from the earlier one.
    WriteBytes(Src("data/a.txt"), Compressible(3000, 9));
    ReportCapture capture;
    capture.on_progress_begin = [&](unsigned) { fs::remove(Src("data/b.txt")); };
    EXPECT_EQ(Pack("data"), 0);
    EXPECT_EQ(ReadBytes(archive), earlier);
    const std::string closing = "\r\n1 errors found!\r\n";
    ASSERT_GE(capture.log.size(), closing.size());
    // Only the ending is compared, because the lines before it hold the compressed size of a.txt.
    EXPECT_EQ(capture.log.substr(capture.log.size() - closing.size()), closing);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Sub("out")), fs::directory_iterator()), 1)
        << "no temporary file is left beside the archive";
}

// The size limit: lowered here so that small files reach it.
TEST_F(PackTest, ArchivePassingTheSizeLimitStopsAtThatEntry)
{
    WriteBytes(Src("data/a.bin"), RandomBytes(400, 1));
    WriteBytes(Src("data/b.bin"), RandomBytes(400, 2));
    WriteBytes(Src("data/c.bin"), RandomBytes(400, 3));
    WriteBytes(Src("data/d.bin"), RandomBytes(10, 4));
    ReportCapture capture;
    // The entries are stored, so the sums are exact: 28 + 400 + 400 = 828 bytes fit, and c.bin
    // would bring them to 1228, past 1000. The 10 bytes of d.bin would still fit, but the pack
    // stops at the first entry that does not and logs nothing further.
    EXPECT_EQ(PackWithLimit(1000, "data", "bin"), 0);
    ExpectNoArchiveLeft(archive);
#ifndef _WIN32
    EXPECT_EQ(capture.log, "Extentions: bin \r\n\r\n"
                           "data\\a.bin  .....  ok       [ ofs=28 sz=400 szc=NA ]\r\n"
                           "data\\b.bin  .....  ok       [ ofs=428 sz=400 szc=NA ]\r\n"
                           "data\\c.bin  .....  FAILED\r\n"
                           "ERROR: too large for a PAK archive (2 GiB at most): data\\c.bin\r\n");
#endif
    EXPECT_EQ(capture.log.find("done:"), std::string::npos);
}

TEST_F(PackTest, FileLargerThanTheLimitFailsEvenWhenItCompresses)
{
    // 5000 equal bytes compress to far less than 1000, yet the entry is refused: a file's original
    // size is held to the limit as well. The message names 2 GiB even when the run's limit is
    // lowered.
    WriteBytes(Src("data/big.txt"), std::string(5000, 'z'));
    WriteBytes(Src("data/small.txt"), "s");
    ReportCapture capture;
    EXPECT_EQ(PackWithLimit(1000, "data", ""), 0);
    EXPECT_EQ(capture.log, "Extentions: \r\n\r\n"
                           "data\\big.txt  .....  FAILED\r\n"
                           "ERROR: too large for a PAK archive (2 GiB at most): data\\big.txt\r\n");
    ExpectNoArchiveLeft(archive);
}

TEST_F(PackTest, StreamedFilePassingTheLimitStopsAtThatEntry)
{
    WriteBytes(Src("data/a.bin"), RandomBytes(400, 1));
    WriteBytes(Src("data/b.txt"), Compressible((1 << 20) + 1, 2));
    WriteBytes(Src("data/c.txt"), "c");
    for (int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        threads = workers;
        ReportCapture capture;
        EXPECT_EQ(PackWithLimit(100000, "data", "bin", 1 << 20), 0);
        ExpectNoArchiveLeft(archive);
        EXPECT_EQ(capture.log, "Extentions: bin \r\n\r\n"
                               "data\\a.bin  .....  ok       [ ofs=28 sz=400 szc=NA ]\r\n"
                               "data\\b.txt  .....  FAILED\r\n"
                               "ERROR: too large for a PAK archive (2 GiB at most): data\\b.txt\r\n");
    }
}

// A streamed file whose reading or writing fails part-way fails its entry with the
// system's reason; the entries after it still get their lines, and no archive is left.
TEST_F(PackTest, StreamedFileThatCannotBeReadOrWrittenFailsItsEntry)
{
    struct Case {
        FileOp op;
        int nth;  // the call that fails: a read of the file's second piece, a write of a piece
    };
    for (const Case& c : {Case{kFileOpRead, 2}, Case{kFileOpWrite, 3}}) {
        SCOPED_TRACE(c.op);
        WriteBytes(Src("data/a_big.txt"), Compressible((1 << 20) + 300000, 1));
        // Stored and over the size workers read ahead (1 MiB), so the writer copies it after
        // the big file: no worker reads it while the big file's pieces are read, and the
        // faulted call is always the big file's.
        WriteBytes(Src("data/b.bin"), std::string((1 << 20) + 1, 'a'));
        for (int workers : {1, 2}) {
            SCOPED_TRACE(workers);
            threads = workers;
            FileFaultScope faults;
            ArmFileFault(c.op, c.nth);
            ReportCapture capture;
            EXPECT_EQ(PackWithLimit(0, "data", "bin", 1 << 20), 0);
            EXPECT_EQ(FileFaultsFired(c.op), 1);
            EXPECT_TRUE(Contains(capture.log, "data\\a_big.txt  .....  FAILED\r\ndata\\b.bin  .....  ok ")) << capture.log;
            // The next entry goes where the failed one began.
            EXPECT_TRUE(Contains(capture.log, "[ ofs=28 sz=1048577 szc=")) << capture.log;
            EXPECT_TRUE(EndsWith(capture.log, "\r\n1 errors found!\r\n")) << capture.log;
            ASSERT_EQ(capture.warnings.size(), 1u);
            EXPECT_TRUE(Contains(capture.warnings[0], "cannot pack '")) << capture.warnings[0];
            EXPECT_FALSE(EndsWith(capture.warnings[0], "'")) << "a reason is given: " << capture.warnings[0];
            ExpectNoArchiveLeft(archive);
        }
    }
}

TEST_F(PackTest, ArchiveOfExactlyTheLimitIsWritten)
{
    // Stored files, each smaller than the whole archive.
    WriteBytes(Src("data/a.bin"), RandomBytes(300, 1));
    WriteBytes(Src("data/b.bin"), RandomBytes(200, 2));
    {
        ReportCapture capture;
        ASSERT_EQ(Pack("data", "bin"), 1);
    }
    // The first pack, at the normal limit, measures the archive. Using that size as the limit
    // shows that it is inclusive and covers the header, the data and the packed FAT; the bytes
    // must come out the same.
    std::string bytes = ReadBytes(archive);
    ReportCapture capture;
    EXPECT_EQ(PackWithLimit((long long)bytes.size(), "data", "bin"), 1) << capture.log;
    EXPECT_EQ(ReadBytes(archive), bytes);
}

#ifndef _WIN32

// Makes files past `limit` bytes unwritable for this process while it lives.
struct FileSizeLimit {
    struct rlimit saved;
    void (*saved_handler)(int);
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with
        // an error, which is what the test needs the packer to see.
        saved_handler = signal(SIGXFSZ, SIG_IGN);
        struct rlimit lowered = saved;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without special rights.
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        // The limit goes back before the signal handler, so no write can meet the lowered limit
        // while the default action is in force.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, saved_handler);
    }
};

TEST_F(PackTest, FatWrittenShort)
{
    // Long random names give a packed FAT far larger than any stdio buffer, so the short
    // write shows in the FAT's own write and not only when the archive is closed.
    std::mt19937 rng(11);
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < 300; i++) {
        // Unpacked, the FAT holds 300 * (5 + 120 + 17) + 27 = 42627 bytes. Random names pack
        // poorly, so well over the 100 bytes allowed below remain. Taking the index modulo 36
        // keeps the array's closing zero out of the names.
        std::string name;
        for (int k = 0; k < 120; k++)
            name += alphabet[rng() % 36];
        WriteBytes(Src("data/" + name), "");
    }
    std::string stored = RandomBytes(1000, 9);
    // The only file with data. The others are empty, so the FAT begins at 1028 wherever the scan
    // places this entry.
    WriteBytes(Src("data/0.ogg"), stored);
    const long long fat_offset = 28 + 1000;
    ReportCapture capture;
    int result;
    {
        // All the data and the first 100 bytes of the FAT fit, and the rest does not. The inner
        // block restores the limit before the checks run.
        FileSizeLimit limit((rlim_t)fat_offset + 100);
        result = Pack("data", "ogg");
    }
    EXPECT_EQ(result, 0);
    // The statistics are logged before the FAT is written, so they appear in full even though the
    // pack then fails.
    const std::string tail = "\r\ndone: 301 files\r\nreduced to: 100%\r\nsize: 1000 (0.00MB)  >  1000 (0.00MB)\r\n"
                             "ERROR: error writing FAT.\r\n";
    ASSERT_GE(capture.log.size(), tail.size());
    EXPECT_EQ(capture.log.substr(capture.log.size() - tail.size()), tail);
    EXPECT_EQ(capture.log.find("FAILED"), std::string::npos);
    ExpectNoArchiveLeft(archive);
}

TEST_F(PackTest, ArchiveThatCannotTakeItsPlaceLeavesWhatIsThere)
{
    // A folder takes the output's name once the statistics are logged: the finished
    // archive cannot be moved over it, the folder stays and the temporary file goes.
    WriteBytes(Src("data/a.txt"), Compressible(4000, 12));
    ReportCapture capture;
    // The hook watches the log to find its moment. compare copes with pieces shorter than six
    // characters, which simply do not match, and writing inside.txt below the archive's name is
    // what makes that name a folder.
    capture.on_append = [&](const std::string& piece) {
        if (piece.compare(0, 6, "size: ") == 0)
            WriteBytes(archive + "/inside.txt", "kept");
    };
    EXPECT_EQ(Pack("data"), 0);
    const std::string closing = "ERROR: can't create output file.\r\n";
    ASSERT_GE(capture.log.size(), closing.size());
    EXPECT_EQ(capture.log.substr(capture.log.size() - closing.size()), closing);
    EXPECT_EQ(ReadBytes(archive + "/inside.txt"), "kept");
    // The one item left is the folder itself; a forgotten temporary file would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Sub("out")), fs::directory_iterator()), 1);
    ASSERT_EQ(capture.warnings.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests for a prefix; the system's
    // reason after it varies and is not compared.
    EXPECT_EQ(capture.warnings[0].rfind("cannot replace archive '" + archive + "': ", 0), 0u) << capture.warnings[0];
}

// Sizes past what 32 bits hold: a 32-bit off_t cannot even stat these files, and a length
// cut to 32 bits would see 1 byte or 1 GiB + 1 and pack the wrong bytes. Sparse files: no
// disk is spent.
TEST_F(PackTest, FilesPastTwoAndFourGigabytesAreRefusedAsTooLarge)
{
    // The last size passes the largest signed 32-bit value, 2147483647, by two: read as a signed
    // 32-bit length it would be negative, not small.
    for (long long size : {(4ll << 30) + 1, (4ll << 30) + (1 << 30) + 1, (2ll << 30) + 1}) {
        SCOPED_TRACE(size);
        // Emptied before each size, so truncate always extends from zero and leaves a hole instead
        // of data.
        WriteBytes(Src("data/huge.bin"), "");
        if (truncate(Src("data/huge.bin").c_str(), (off_t)size) != 0)
            GTEST_SKIP() << "the file system cannot hold a file of " << size << " bytes";
        ReportCapture capture;
        // Uses the ordinary limit instead of a lowered one, so this checks the real bound of the
        // format.
        EXPECT_EQ(Pack("data"), 0);
        EXPECT_EQ(capture.log, "Extentions: wav ogg ym jpg png zip \r\n\r\n"
                               "data\\huge.bin  .....  FAILED\r\n"
                               "ERROR: too large for a PAK archive (2 GiB at most): data\\huge.bin\r\n");
        ExpectNoArchiveLeft(archive);
    }
}

#endif  // !_WIN32

}  // namespace
