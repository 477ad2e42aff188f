// Inflating in pieces: the same bytes as one call, and the same verdict as InflateBlock on
// every bad stream.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/compression/chunked_deflate.h"
#include "engine/compression/deflate_codec.h"
#include "engine/compression/stream_inflate.h"

namespace {

std::vector<uint8_t> Mixed(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; i++)
        out[i] = (i / 4096) % 3 == 0 ? (uint8_t)rng() : (uint8_t)("level data "[i % 11]);
    return out;
}

std::vector<uint8_t> ZlibStream(const std::vector<uint8_t>& in, int level)
{
    std::vector<uint8_t> out(compressBound((uLong)in.size()));
    uLongf length = (uLongf)out.size();
    EXPECT_EQ(compress2(out.data(), &length, in.data(), (uLong)in.size(), level), Z_OK);
    out.resize(length);
    return out;
}

struct Source {
    const std::vector<uint8_t>* stream;
    size_t offset = 0;
    int reads = 0;
    int fail_read_at = -1;
    int fail_write_at = -1;
    int writes = 0;
    std::vector<uint8_t> out;
};

int ReadSource(void* context, uint8_t* data, size_t n)
{
    Source* s = static_cast<Source*>(context);
    if (s->reads++ == s->fail_read_at || s->offset + n > s->stream->size())
        return 0;
    memcpy(data, s->stream->data() + s->offset, n);
    s->offset += n;
    return 1;
}

int WriteSource(void* context, const uint8_t* data, size_t n)
{
    Source* s = static_cast<Source*>(context);
    if (s->writes++ == s->fail_write_at)
        return 0;
    s->out.insert(s->out.end(), data, data + n);
    return 1;
}

StreamInflateResult Inflate(const std::vector<uint8_t>& stream, int64_t size, Source* source)
{
    source->stream = &stream;
    StreamInflateJob job = {(int64_t)stream.size(), size, ReadSource, WriteSource, source};
    return InflateStreamed(&job);
}

// Through the step function, with input and output handed over a few bytes at a time.
std::vector<uint8_t> InflateInSteps(const std::vector<uint8_t>& stream, int64_t size, size_t in_piece,
                                    size_t out_piece, int* complete)
{
    StreamInflater inflater;
    EXPECT_EQ(BeginStreamInflate(&inflater, size), 1);
    StreamInflaterHolder hold(&inflater);
    std::vector<uint8_t> out, buffer(out_piece);
    size_t offset = 0;
    int ok = 1;
    while (ok && offset < stream.size()) {
        size_t given = std::min(in_piece, stream.size() - offset);
        const uint8_t* in = stream.data() + offset;
        size_t left = given;
        size_t got = 0;
        do {
            ok = StreamInflateStep(&inflater, &in, &left, buffer.data(), buffer.size(), &got);
            out.insert(out.end(), buffer.begin(), buffer.begin() + (long)got);
        } while (ok && (left || got == buffer.size()) && !inflater.ended);
        offset += given;
    }
    *complete = StreamInflateComplete(&inflater);
    return out;
}

TEST(StreamInflate, GivesBackWhatWasCompressed)
{
    for (size_t size : {(size_t)0, (size_t)1, (size_t)1000, kInflateOutputBytes, kInflateOutputBytes + 1,
                        3 * kInflateInputBytes + 5}) {
        std::vector<uint8_t> in = Mixed(size, (unsigned)size);
        std::vector<uint8_t> chunked;
        ASSERT_EQ(DeflateChunkedBuffer(in.data(), in.size(), 2, 64 * 1024, &chunked), 1);
        for (const std::vector<uint8_t>& stream : {ZlibStream(in, 0), ZlibStream(in, 1), ZlibStream(in, 9), chunked}) {
            Source source;
            EXPECT_EQ(Inflate(stream, (int64_t)size, &source), kStreamInflateDone) << size;
            EXPECT_TRUE(source.out == in) << size;
        }
    }
}

TEST(StreamInflate, StepsOfAnySizeGiveTheSameBytes)
{
    std::vector<uint8_t> in = Mixed(70000, 4);
    std::vector<uint8_t> stream = ZlibStream(in, 6);
    for (size_t in_piece : {(size_t)1, (size_t)7, (size_t)4096})
        for (size_t out_piece : {(size_t)1, (size_t)13, (size_t)65536}) {
            int complete = 0;
            EXPECT_TRUE(InflateInSteps(stream, (int64_t)in.size(), in_piece, out_piece, &complete) == in)
                << in_piece << " " << out_piece;
            EXPECT_EQ(complete, 1);
        }
}

// Every bad stream fails as it fails InflateBlock, and every stream InflateBlock takes
// passes; both through InflateStreamed and through small steps.
TEST(StreamInflate, JudgesStreamsAsInflateBlockDoes)
{
    std::vector<uint8_t> in = Mixed(600000, 8);
    std::vector<uint8_t> good = ZlibStream(in, 6);
    int64_t size = (int64_t)in.size();
    auto with = [&](std::vector<uint8_t> s, size_t at, uint8_t x) {
        s[at] ^= x;
        return s;
    };
    auto cut = [&](size_t keep) { return std::vector<uint8_t>(good.begin(), good.begin() + (long)keep); };
    std::vector<uint8_t> trailing = good;
    trailing.insert(trailing.end(), {'j', 'u', 'n', 'k'});
    std::vector<uint8_t> with_dictionary;
    {
        z_stream z{};
        ASSERT_EQ(deflateInit(&z, 6), Z_OK);
        ASSERT_EQ(deflateSetDictionary(&z, (const Bytef*)"level data ", 11), Z_OK);
        with_dictionary.resize(deflateBound(&z, (uLong)in.size()));
        z.next_in = in.data();
        z.avail_in = (uInt)in.size();
        z.next_out = with_dictionary.data();
        z.avail_out = (uInt)with_dictionary.size();
        ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        with_dictionary.resize(z.total_out);
        deflateEnd(&z);
    }
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        int64_t size;
        bool valid;
    } cases[] = {
        {"good", good, size, true},
        {"bytes after the end", trailing, size, true},
        {"declared one byte longer", good, size + 1, false},
        {"declared one byte shorter", good, size - 1, false},
        {"declared empty", good, 0, false},
        {"cut in the checksum", cut(good.size() - 1), size, false},
        {"checksum missing", cut(good.size() - 4), size, false},
        {"cut in half", cut(good.size() / 2), size, false},
        {"header only", cut(2), size, false},
        {"nothing at all", {}, 0, false},
        {"bad header", with(good, 0, 0x01), size, false},
        {"bad checksum", with(good, good.size() - 1, 0x40), size, false},
        {"corrupt data", with(good, good.size() / 3, 0xFF), size, false},
        {"preset dictionary", with_dictionary, size, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out((size_t)std::max<int64_t>(c.size, 1));
        int block = InflateBlock(c.stream.data(), c.stream.size(), out.data(), (size_t)c.size);
        EXPECT_EQ(block == 1, c.valid) << c.what << ": InflateBlock";
        Source source;
        StreamInflateResult result = Inflate(c.stream, c.size, &source);
        EXPECT_EQ(result, c.valid ? kStreamInflateDone : kStreamInflateBadStream) << c.what;
        if (c.valid) {
            EXPECT_TRUE(source.out == in) << c.what;
        }
        EXPECT_LE((int64_t)source.out.size(), c.size) << c.what << ": never hands on more than the size";
        int complete = 0;
        InflateInSteps(c.stream, c.size, 999, 4096, &complete);
        EXPECT_EQ(complete == 1, c.valid) << c.what << ": in steps";
    }
}

TEST(StreamInflate, StopsAtTheFirstBadPiece)
{
    // Letters only: every block is Huffman-coded, so a run of 0xFF breaks its codes at once.
    std::mt19937 rng(2);
    std::vector<uint8_t> in(6000000);
    for (uint8_t& b : in)
        b = (uint8_t)('a' + rng() % 16);
    std::vector<uint8_t> stream = ZlibStream(in, 1);
    ASSERT_GT(stream.size(), 4 * kInflateInputBytes);
    std::fill(stream.begin() + (long)kInflateInputBytes / 2, stream.begin() + (long)kInflateInputBytes / 2 + 64, 0xFF);
    Source source;
    EXPECT_EQ(Inflate(stream, (int64_t)in.size(), &source), kStreamInflateBadStream);
    EXPECT_EQ(source.reads, 1) << "reading stops once the stream is known bad";
}

TEST(StreamInflate, ReportsReadAndWriteFailures)
{
    std::vector<uint8_t> in = Mixed(2000000, 6);
    std::vector<uint8_t> stream = ZlibStream(in, 6);
    Source read_fails;
    read_fails.fail_read_at = 1;
    EXPECT_EQ(Inflate(stream, (int64_t)in.size(), &read_fails), kStreamInflateReadFailed);
    Source write_fails;
    write_fails.fail_write_at = 2;
    EXPECT_EQ(Inflate(stream, (int64_t)in.size(), &write_fails), kStreamInflateWriteFailed);
    EXPECT_EQ(write_fails.writes, 3) << "no write after the failed one";
}

}  // namespace
