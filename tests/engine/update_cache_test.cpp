// The update cache's file: a damaged or cut cache reads as no cache, never as other records.
#include <gtest/gtest.h>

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
    cache.entries.push_back({"data\\a.txt", 1, 28, 100, 400, 0x11223344u, 0x55667788u});
    cache.entries.push_back({"data\\sub\\b.txt", 1, 128, 7, 3, 0xDEADBEEFu, 0x01020304u});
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

// The key changes with each choice an entry's bytes depend on.
TEST(UpdateCacheTest, WriterKeyTellsBuildsAndOptionsApart)
{
    EXPECT_EQ(UpdateWriterKey(16 << 20, "wav ogg", 6), UpdateWriterKey(16 << 20, "wav ogg", 6));
    EXPECT_NE(UpdateWriterKey(16 << 20, "wav ogg", 6), UpdateWriterKey(16 << 20, "wav", 6));
    EXPECT_NE(UpdateWriterKey(16 << 20, "wav ogg", 6), UpdateWriterKey(8 << 20, "wav ogg", 6));
    // Levels 9 to 12 stream their large files alike but not their whole ones.
    EXPECT_NE(UpdateWriterKey(16 << 20, "wav ogg", 9), UpdateWriterKey(16 << 20, "wav ogg", 12));
    EXPECT_NE(UpdateWriterKey(16 << 20, "wav ogg", 6), UpdateWriterKey(16 << 20, "wav ogg", 1));
}

}  // namespace
