// Large held buffers compressed in libdeflate pieces: one valid zlib stream whatever the
// data's blocks end on, the same bytes for any thread count, and hardly larger than one call.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "engine/compression/deflate_codec.h"
#include "engine/compression/parallel_block.h"
#include "support/test_support.h"

namespace {

std::string Pieced(const std::string& in, int level, int threads)
{
    std::string out(ParallelBlockBound(in.size()), '\0');
    size_t length = 0;
    EXPECT_EQ(CompressParallelBlock(level, (const uint8_t*)in.data(), in.size(), threads, (uint8_t*)&out[0],
                                    out.size(), &length),
              1);
    out.resize(length);
    return out;
}

std::string Whole(const std::string& in, int level)
{
    std::string out(CompressBound(in.size()), '\0');
    size_t length = 0;
    EXPECT_EQ(CompressBlockAtLevel(level, (const uint8_t*)in.data(), in.size(), (uint8_t*)&out[0], out.size(),
                                   &length),
              1);
    out.resize(length);
    return out;
}

// Data whose pieces end in every kind of block: text, noise (stored blocks), a run of one
// byte (a few long matches), and halves of each.
struct Input {
    const char* what;
    std::string bytes;
};

std::vector<Input> Inputs()
{
    const size_t piece = kParallelPieceBytes;
    std::string text = GameTextLike(3 * piece + 12345);
    std::string noise = RandomBytes(2 * piece + 1, 5);
    std::string run(2 * piece, 'x');
    return {
        {"text over three pieces", text},
        {"noise, one byte into a third piece", noise},
        {"one byte repeated, two whole pieces", run},
        {"text then noise", text.substr(0, piece + piece / 2) + noise.substr(0, piece)},
        {"one piece exactly", text.substr(0, piece)},
        {"one byte", "z"},
    };
}

TEST(ParallelBlock, InflatesWithZlibAndKeepsItsBytesForAnyThreads)
{
    for (const Input& input : Inputs()) {
        for (int level : {1, 6, 12}) {
            SCOPED_TRACE(std::string(input.what) + ", level " + std::to_string(level));
            std::string one = Pieced(input.bytes, level, 1);
            EXPECT_EQ(ZlibUncompress(one, input.bytes.size()), input.bytes);
            EXPECT_EQ(one.substr(0, 2), Whole(input.bytes, level).substr(0, 2)) << "not the one call's header";
            for (int threads : {2, 7})
                EXPECT_TRUE(Pieced(input.bytes, level, threads) == one) << threads << " threads";
        }
    }
}

TEST(ParallelBlock, HardlyLargerThanOneCall)
{
    std::string text = GameTextLike(6 * kParallelPieceBytes);
    double ratio = (double)Pieced(text, 6, 4).size() / (double)Whole(text, 6).size();
    EXPECT_LT(ratio, 1.01);
}

// Raw streams from zlib in its several block kinds, opened and followed by another: the pair
// inflates to both inputs, for every count of padding bits the first one ends with.
TEST(OpenDeflateEnd, FollowedStreamInflatesToBoth)
{
    std::string tail = "and the stream goes on after it";
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY}) {
        for (int level : {0, 1, 9}) {
            for (size_t size = 0; size < 40; size++) {
                SCOPED_TRACE("strategy " + std::to_string(strategy) + ", level " + std::to_string(level) + ", " +
                             std::to_string(size) + " bytes");
                std::string first = GameTextLike(size + 1).substr(0, size);
                std::vector<uint8_t> raw(first.size() + 64 + 5);
                z_stream z = {};
                ASSERT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
                z.next_in = (Bytef*)first.data();
                z.avail_in = (uInt)first.size();
                z.next_out = raw.data();
                z.avail_out = (uInt)raw.size() - 5;
                ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
                size_t length = z.total_out;
                deflateEnd(&z);
                size_t opened = 0;
                ASSERT_EQ(OpenDeflateEnd(raw.data(), length, &opened), 1);
                std::string joined((const char*)raw.data(), opened);
                std::string rest = Whole(tail, 6);
                joined += rest.substr(2, rest.size() - 6);  // the second stream's raw blocks
                // Inflated raw, as the archive's stream is between its header and trailer.
                std::string out(first.size() + tail.size() + 1, '\0');
                z_stream in = {};
                ASSERT_EQ(inflateInit2(&in, -15), Z_OK);
                in.next_in = (Bytef*)joined.data();
                in.avail_in = (uInt)joined.size();
                in.next_out = (Bytef*)&out[0];
                in.avail_out = (uInt)out.size();
                EXPECT_EQ(inflate(&in, Z_FINISH), Z_STREAM_END);
                EXPECT_EQ(in.avail_in, 0u);
                out.resize(in.total_out);
                inflateEnd(&in);
                EXPECT_EQ(out, first + tail);
            }
        }
    }
}

TEST(OpenDeflateEnd, RefusesWhatIsNotOneWholeStream)
{
    std::string stream = Whole(GameTextLike(5000), 6);
    std::string raw = stream.substr(2, stream.size() - 6);
    std::vector<uint8_t> cut(raw.begin(), raw.end() - 1);
    cut.resize(cut.size() + 5);
    size_t opened = 0;
    EXPECT_EQ(OpenDeflateEnd(cut.data(), raw.size() - 1, &opened), 0) << "a stream without its end";
    std::vector<uint8_t> garbage = {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0};
    EXPECT_EQ(OpenDeflateEnd(garbage.data(), 4, &opened), 0) << "no stream at all";
}

}  // namespace
