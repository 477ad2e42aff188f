// Packing at a chosen compression level: whole files and the FAT at that level, files
// streamed in pieces at zlib's nearest level, and the default level the window uses.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "engine/compression/chunked_deflate.h"
#include "engine/format/pak_format.h"
#include "engine/packing/engine_run.h"
#include "engine/packing/packer.h"
#include "support/test_support.h"

namespace {

const char* const kDefaultList = "wav ogg ym jpg png zip";
// Files above this are streamed in pieces here, to keep the case quick.
const long long kWholeBytes = 1 << 20;

// Text of a small vocabulary with numbers in it: compresses well, and better the longer
// the compressor searches.
std::string LevelText(size_t n, unsigned seed)
{
    static const char* words[] = {"tile ", "sprite ", "level ", "music ", "door ", "key ", "wall ", "floor "};
    std::mt19937 rng(seed);
    std::string text;
    while (text.size() < n) {
        text += words[rng() % 8];
        if (rng() % 5 == 0)
            text += std::to_string(rng() % 1000) + "\n";
    }
    text.resize(n);
    return text;
}

class PackLevelTest : public ::testing::Test {
  public:
    TempDir dir;
    std::map<std::string, std::string> files = {
        {"data\\a.txt", LevelText(200000, 1)},
        {"data\\big.txt", LevelText(kWholeBytes + 2 * kDeflateChunkBytes + 11, 2)},
        {"data\\noise.bin", RandomBytes(5000, 3)},
        {"data\\song.ogg", RandomBytes(3000, 4)},
    };
    void SetUp() override
    {
        ReleaseEntryTable();
        for (const auto& file : files)
            WriteBytes(dir.Sub("src/data/" + file.first.substr(5)), file.second);
    }
    // The archive of src/data packed at `level` (0: a request that names none).
    std::string PackAt(int level)
    {
        CurrentDirGuard cd(dir.Sub("src"));
        std::string archive = dir.Sub("level" + std::to_string(level) + ".pak");
        EXPECT_EQ(ClaimEntryTable("BUG#1\r\n", ProcessSink()), 1);
        EngineRun run = ProcessRun();
        run.request.threads = 3;
        if (level)
            run.request.level = level;
        run.whole_file_bytes = kWholeBytes;
        ReportCapture capture;
        EXPECT_EQ(PackFolderRun(&run, "data", archive.c_str(), kDefaultList), 1) << capture.log;
        return ReadBytes(archive);
    }
};

// The second byte of a zlib stream carries the compressor's level class in its top two
// bits: libdeflate's class for its levels 1 to 12, zlib's for 1 to 9.
int LevelClass(const std::string& stream)
{
    return stream.size() < 2 ? -1 : ((unsigned char)stream[1]) >> 6;
}

int LibdeflateClass(int level)
{
    return level < 2 ? 0 : level < 6 ? 1 : level < 8 ? 2 : 3;
}

TEST_F(PackLevelTest, EntriesAndFatAtTheLevelAndPiecesAtZlibsNearest)
{
    std::map<int, std::string> streamed, text;
    for (int level : {1, 3, 6, 9, 10, 12}) {
        SCOPED_TRACE("level " + std::to_string(level));
        std::string bytes = PackAt(level);
        ArchiveView view = ReadArchive(bytes);
        ASSERT_TRUE(view.ok);
        ASSERT_EQ(view.records.size(), files.size());
        EXPECT_EQ(LevelClass(view.packed_fat), LibdeflateClass(level));
        for (const CraftRecord& r : view.records) {
            SCOPED_TRACE(r.name);
            EXPECT_EQ(EntryContent(bytes, r), files[r.name]);
            std::string stored = StoredData(bytes, r);
            if (r.name == "data\\song.ogg") {
                EXPECT_EQ(r.flags, 0u);
                continue;
            }
            ASSERT_EQ(r.flags, 1u);
            if (r.name == "data\\big.txt") {
                // zlib's own header for the level the pieces take, and the pieces' stream.
                int zlib_level = level > 9 ? 9 : level;
                EXPECT_EQ(stored.substr(0, 2), ZlibCompress("x", zlib_level).substr(0, 2));
                std::vector<uint8_t> chunked;
                const std::string& content = files[r.name];
                ASSERT_EQ(DeflateChunkedBuffer((const uint8_t*)content.data(), content.size(), 1, 0, &chunked,
                                               zlib_level),
                          1);
                EXPECT_TRUE(stored == std::string(chunked.begin(), chunked.end()));
                streamed[level] = stored;
            } else {
                EXPECT_EQ(LevelClass(stored), LibdeflateClass(level));
                if (r.name == "data\\a.txt")
                    text[level] = stored;
            }
        }
    }
    // Each level above another gives the text a smaller stream; above 9 the pieces stay zlib's 9.
    EXPECT_LT(text[12].size(), text[9].size());
    EXPECT_LT(text[9].size(), text[6].size());
    EXPECT_LT(text[6].size(), text[1].size());
    EXPECT_LT(streamed[9].size(), streamed[1].size());
    EXPECT_TRUE(streamed[10] == streamed[9]);
    EXPECT_TRUE(streamed[12] == streamed[9]);
}

// A request that names no level, and one that names level 6, write the window's archive;
// the bytes of any level depend on nothing else.
TEST_F(PackLevelTest, DefaultIsSixAndEachLevelRepeats)
{
    // The window holds files far larger than this test's limit whole: leave the big one out.
    std::remove(dir.Sub("src/data/big.txt").c_str());
    std::string window;
    {
        CurrentDirGuard cd(dir.Sub("src"));
        ReportCapture capture;
        std::string archive = dir.Sub("window.pak");
        ASSERT_EQ(PackFolder("data", archive.c_str(), kDefaultList, nullptr), 1) << capture.log;
        window = ReadBytes(archive);
    }
    EXPECT_TRUE(PackAt(0) == window);
    EXPECT_TRUE(PackAt(6) == window);
    EXPECT_TRUE(PackAt(12) == PackAt(12));
    EXPECT_FALSE(PackAt(12) == window);
}

}  // namespace
