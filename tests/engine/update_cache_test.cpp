// The update cache's file: a damaged or cut cache reads as no cache, never as other records.
#include <gtest/gtest.h>

#include <libdeflate.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "engine/format/name_codepage.h"
#include "engine/packing/update_cache.h"

namespace {

UpdateCache SampleCache()
{
    UpdateCache cache;
    cache.writer = "pak test; level 6";
    cache.archive_path = "/games/x/game.pak";
    cache.archive_length = 5000000123ll;  // past 32 bits: both halves are kept
    for (int i = 0; i < kHeaderSizeV2; i++)
        cache.header[i] = (uint8_t)(i * 7);
    cache.stamped_ns = 1700000000123456789ll;
    cache.archive_known = 1;
    cache.archive_stamp = {5000000123ll, 1700000000000000001ll, 1700000000000000002ll, 0x987654321ull, 0x1234ull};
    cache.entries.push_back({"data\\a.txt", 1, 28, 100, 400, 0x11223344u, 0x55667788u, kCachedHashes, FileStamp{}});
    // A stamp's every field past 32 bits, so that both halves of each are kept.
    FileStamp stamp = {5000000001ll, 1600000000987654321ll, 1600000001000000007ll, 0x123456789ull, 0xABCDEF012ull};
    cache.entries.push_back({"data\\sub\\b.txt", 1, 128, 7, 3, 0xDEADBEEFu, 0x01020304u,
                             kCachedHashes | kCachedStamp, stamp});
    return cache;
}

TEST(UpdateCacheTest, EveryCutAndEveryFlippedBitIsRefused)
{
    std::string bytes = EncodeUpdateCache(SampleCache());
    UpdateCache decoded;
    ASSERT_EQ(DecodeUpdateCache((const uint8_t*)bytes.data(), bytes.size(), &decoded), 1);
    EXPECT_EQ(decoded.archive_length, 5000000123ll);
    ASSERT_EQ(decoded.entries.size(), 2u);
    EXPECT_EQ(decoded.entries[1].name, "data\\sub\\b.txt");
    EXPECT_EQ(decoded.entries[1].content_crc, 0xDEADBEEFu);
    EXPECT_EQ(decoded.stamped_ns, 1700000000123456789ll);
    EXPECT_EQ(decoded.archive_known, 1u);
    EXPECT_TRUE(SameStamp(decoded.archive_stamp, SampleCache().archive_stamp));
    EXPECT_EQ(decoded.entries[0].known, kCachedHashes);
    EXPECT_EQ(decoded.entries[1].known, kCachedHashes | kCachedStamp);
    EXPECT_TRUE(SameStamp(decoded.entries[1].stamp, SampleCache().entries[1].stamp));
    for (size_t cut = 0; cut < bytes.size(); cut++) {
        UpdateCache out;
        EXPECT_EQ(DecodeUpdateCache((const uint8_t*)bytes.data(), cut, &out), 0) << "cut at " << cut;
    }
    for (size_t at = 0; at < bytes.size(); at++) {
        for (int bit = 0; bit < 8; bit++) {
            std::string damaged = bytes;
            damaged[at] = (char)(damaged[at] ^ (1 << bit));
            UpdateCache out;
            EXPECT_EQ(DecodeUpdateCache((const uint8_t*)damaged.data(), damaged.size(), &out), 0)
                << "byte " << at << " bit " << bit;
        }
    }
    std::string longer = bytes + "x";
    EXPECT_EQ(DecodeUpdateCache((const uint8_t*)longer.data(), longer.size(), &decoded), 0);
}

// The key is the eight choices an entry's bytes depend on, each in a field of its own and
// each against a value found apart from the key's code: the project's version as CMake
// has it, libdeflate's version numbers, the zlib library's own answer, the level and the
// piece size as literals, and the three a run chooses (the size of a whole-buffer file, the
// name code page, the no-compress list) varied one at a time.
TEST(UpdateCacheTest, WriterKeyHoldsEachOfItsParts)
{
    const std::string build = std::string("pak ") + PAK_TEST_PROJECT_VERSION + "; libdeflate " +
                              std::to_string(LIBDEFLATE_VERSION_MAJOR) + "." +
                              std::to_string(LIBDEFLATE_VERSION_MINOR) + "; zlib " + zlibVersion();
    struct Case {
        long long whole;
        int level;
        const char* codepage;
        const char* no_compress;
        std::string expected;
    };
    const Case cases[] = {
        {16 << 20, 6, "", "wav ogg", build + "; level 6; whole 16777216; piece 262144; held pieces 4194304/1048576; codepage ; no-compress wav ogg"},
        {8 << 20, 6, "", "wav ogg", build + "; level 6; whole 8388608; piece 262144; held pieces 4194304/1048576; codepage ; no-compress wav ogg"},
        {16 << 20, 6, "cp1251", "wav ogg",
         build + "; level 6; whole 16777216; piece 262144; held pieces 4194304/1048576; codepage cp1251; no-compress wav ogg"},
        {16 << 20, 6, "cp866", "wav ogg",
         build + "; level 6; whole 16777216; piece 262144; held pieces 4194304/1048576; codepage cp866; no-compress wav ogg"},
        {16 << 20, 6, "", "wav", build + "; level 6; whole 16777216; piece 262144; held pieces 4194304/1048576; codepage ; no-compress wav"},
        {16 << 20, 6, "", "", build + "; level 6; whole 16777216; piece 262144; held pieces 4194304/1048576; codepage ; no-compress "},
        // Levels 9 to 12 stream their large files alike but not their whole ones.
        {16 << 20, 1, "", "wav ogg", build + "; level 1; whole 16777216; piece 262144; held pieces 4194304/1048576; codepage ; no-compress wav ogg"},
        {16 << 20, 9, "", "wav ogg", build + "; level 9; whole 16777216; piece 262144; held pieces 4194304/1048576; codepage ; no-compress wav ogg"},
        {16 << 20, 12, "", "wav ogg",
         build + "; level 12; whole 16777216; piece 262144; held pieces 4194304/1048576; codepage ; no-compress wav ogg"},
    };
    std::vector<std::string> keys;
    for (const Case& c : cases) {
        ASSERT_EQ(SetNameCodepage(c.codepage), 1) << c.codepage;
        keys.push_back(UpdateWriterKey(c.whole, c.no_compress, c.level));
        EXPECT_EQ(keys.back(), c.expected);
    }
    SetNameCodepage(nullptr);
    for (size_t i = 0; i < keys.size(); i++) {
        for (size_t j = i + 1; j < keys.size(); j++)
            EXPECT_NE(keys[i], keys[j]) << i << " and " << j;
    }
}

}  // namespace
