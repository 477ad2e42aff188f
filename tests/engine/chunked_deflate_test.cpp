// Streams compressed in pieces: valid zlib streams, the same bytes for any thread count or
// finishing order, and hardly larger than one whole stream.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/compression/chunked_deflate.h"
#include "engine/compression/deflate_codec.h"
#include "engine/workers/ordered_work.h"

namespace {

// Builds zlib streams from inputs cut into pieces and checks them against zlib itself. TextLike
// and Noise make repeatable input, Chunked runs the code under test, and InflatesTo and ZlibWhole
// give zlib's view of the result. Most cases take a one-thread stream as reference and compare
// other thread counts with it byte for byte. The rest join pieces by hand, make callbacks fail on
// a chosen call, or start streams from inside another job's workers. The small piece size gives
// many pieces from little input.
const size_t kSmallChunk = 64 * 1024;

// Words of a small vocabulary in lines: compresses about as well as real text.
std::vector<uint8_t> TextLike(size_t n, unsigned seed)
{
    // The generator's raw output is fixed by the C++ standard, so a seed gives the same text on
    // every platform.
    static const char* words[] = {"tile", "ground", "pieces", "castle", "water", "sprite", "level",
                                  "music", "enemy", "jump",   "coin",   "0",      "17",    "x=244,"};
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    out.reserve(n);
    while (out.size() < n) {
        const char* w = words[rng() % (sizeof words / sizeof *words)];
        out.insert(out.end(), w, w + strlen(w));
        out.push_back(rng() % 9 ? ' ' : '\n');
    }
    // The loop stops only after a whole word and its separator, so it can overshoot n; the cut
    // brings the text to exactly n bytes.
    out.resize(n);
    return out;
}

std::vector<uint8_t> Noise(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (uint8_t& b : out)
        b = (uint8_t)rng();
    return out;
}

// zlib's own one-call inflate: the independent judge of every stream made here.
bool InflatesTo(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& expected)
{
    // One spare byte keeps the buffer non-empty for empty input, and lets a stream that inflates
    // one byte too long show up as a wrong length.
    std::vector<uint8_t> out(expected.size() + 1);
    uLongf length = (uLongf)out.size();
    uLong used = (uLong)stream.size();
    // On return `used` holds the bytes consumed, so stray bytes after the trailer fail the
    // comparison with the stream's size below.
    int rc = uncompress2(out.data(), &length, stream.data(), &used);
    return rc == Z_OK && used == stream.size() && length == expected.size() &&
           std::equal(expected.begin(), expected.end(), out.begin());
}

std::vector<uint8_t> Chunked(const std::vector<uint8_t>& in, int threads, size_t chunk)
{
    std::vector<uint8_t> out;
    // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value, which a function
    // returning a vector can't do.
    EXPECT_EQ(DeflateChunkedBuffer(in.data(), in.size(), threads, chunk, &out), 1);
    return out;
}

std::vector<uint8_t> ZlibWhole(const std::vector<uint8_t>& in)
{
    std::vector<uint8_t> out(compressBound((uLong)in.size()));
    uLongf length = (uLongf)out.size();
    // Level 6 has to match the default level of DeflateChunkedBuffer, or the comparison of whole
    // streams in OnePieceIsZlibsOwnStream fails.
    EXPECT_EQ(compress2(out.data(), &length, in.data(), (uLong)in.size(), 6), Z_OK);
    out.resize(length);
    return out;
}

TEST(ChunkedDeflate, RoundTripsAtEdgeSizes)
{
    // Sizes sit on and beside piece boundaries: 65535, 65536 and 65537 bytes for the small piece.
    // 5 * 65536 + 12345 gives five full pieces and a short sixth.
    struct Case {
        size_t size;
        size_t chunk;
    } cases[] = {
        {0, kSmallChunk},
        {1, kSmallChunk},
        {kSmallChunk - 1, kSmallChunk},
        {kSmallChunk, kSmallChunk},
        {kSmallChunk + 1, kSmallChunk},
        {2 * kSmallChunk, kSmallChunk},
        {5 * kSmallChunk + 12345, kSmallChunk},
        {kDeflateChunkBytes, 0},
        {kDeflateChunkBytes + 1, 0},
        {3 * kDeflateChunkBytes - 7, 0},
    };
    for (const Case& c : cases) {
        for (int incompressible = 0; incompressible < 2; incompressible++) {
            std::vector<uint8_t> in = incompressible ? Noise(c.size, 7) : TextLike(c.size, 7);
            for (int threads : {1, 3}) {
                std::vector<uint8_t> stream = Chunked(in, threads, c.chunk);
                EXPECT_TRUE(InflatesTo(stream, in))
                    << "size " << c.size << " chunk " << c.chunk << " noise " << incompressible << " threads "
                    << threads;
                if (incompressible) {
                    // For 65536 bytes of noise the limit is 65536 + 65 + 32 = 65633; for empty
                    // input it is the flat 32 bytes.
                    EXPECT_LE(stream.size(), c.size + c.size / 1000 + 32) << "room the archive allows for a stream";
                }
            }
        }
    }
}

// A file of one piece gives exactly what zlib's one-call compress gives.
TEST(ChunkedDeflate, OnePieceIsZlibsOwnStream)
{
    // The casts give the braced list a single element type, which its deduction requires.
    for (size_t size : {(size_t)0, (size_t)1, (size_t)5000, kDeflateChunkBytes}) {
        std::vector<uint8_t> in = TextLike(size, 3);
        EXPECT_EQ(Chunked(in, 2, 0), ZlibWhole(in)) << size;
    }
}

TEST(ChunkedDeflate, SameBytesForAnyThreadCountAndBudget)
{
    // 41 pieces, the last of only 99 bytes, so far more pieces than the largest thread count.
    std::vector<uint8_t> in = TextLike(40 * kSmallChunk + 99, 5);
    std::vector<uint8_t> reference = Chunked(in, 1, kSmallChunk);
    // Stops here if the reference is bad, since equal bytes would then prove nothing.
    ASSERT_TRUE(InflatesTo(reference, in));
    for (int threads : {2, 3, 8}) {
        EXPECT_EQ(Chunked(in, threads, kSmallChunk), reference) << threads;
        // A budget of one byte: every piece waits until the one before it is written.
        std::vector<uint8_t> out;
        size_t offset = 0;
        // The lambdas below capture nothing, so all their state travels through the context
        // pointer.
        struct Io {
            const std::vector<uint8_t>* in;
            size_t* offset;
            std::vector<uint8_t>* out;
        } io = {&in, &offset, &out};
        ChunkedDeflateJob job = {(int64_t)in.size(), threads, 1, kSmallChunk,
                                 [](void* c, uint8_t* d, size_t n) {
                                     Io* io = static_cast<Io*>(c);
                                     // Copies from a running offset without a lock or a bounds
                                     // check: reads must come one at a time, in input order, and
                                     // add up to no more than the declared size.
                                     memcpy(d, io->in->data() + *io->offset, n);
                                     *io->offset += n;
                                     return 1;
                                 },
                                 [](void* c, const uint8_t* d, size_t n) {
                                     Io* io = static_cast<Io*>(c);
                                     // Appends blindly, so pieces written out of order would show
                                     // up as a difference from the reference.
                                     io->out->insert(io->out->end(), d, d + n);
                                     return 1;
                                 },
                                 &io, nullptr};
        int64_t length = 0;
        EXPECT_EQ(DeflateChunked(&job, &length), kChunkedDeflateDone);
        EXPECT_EQ(out, reference) << threads;
        EXPECT_EQ(length, (int64_t)reference.size());
    }
}

// Every level a pack may ask for gives a valid stream at zlib's nearest level: zlib's own
// header for that level, the same bytes for any thread count, smaller at 9 than at 1
// (on text and noise alike, incompressible pieces fall back to stored blocks).
TEST(ChunkedDeflate, EachLevelGivesZlibsNearestLevel)
{
    std::vector<uint8_t> text = TextLike(5 * kSmallChunk + 123, 21);
    std::vector<uint8_t> noise = Noise(2 * kSmallChunk + 5, 22);
    for (const std::vector<uint8_t>* in : {&text, &noise}) {
        // Indexed by the level itself, hence the extra slot; slots below the lowest level stay
        // empty.
        std::vector<std::vector<uint8_t>> by_level(kMaxCompressionLevel + 1);
        for (int level = kMinCompressionLevel; level <= kMaxCompressionLevel; level++) {
            SCOPED_TRACE("level " + std::to_string(level));
            // Levels above zlib's highest are clamped: 12 becomes 9, while 6 stays 6.
            int zlib_level = std::min(level, 9);
            EXPECT_EQ(StreamLevelFor(level), zlib_level);
            std::vector<uint8_t>& out = by_level[(size_t)level];
            ASSERT_EQ(DeflateChunkedBuffer(in->data(), in->size(), 1, kSmallChunk, &out, level), 1);
            EXPECT_TRUE(InflatesTo(out, *in));
            // The two header bytes don't depend on the data, so a one-byte input is enough to get
            // them. They hold only a coarse level class (7, 8 and 9 share one), which is why the
            // sizes and whole streams are compared as well.
            std::vector<uint8_t> whole(compressBound(1));
            uLongf length = (uLongf)whole.size();
            const uint8_t one = 'x';
            ASSERT_EQ(compress2(whole.data(), &length, &one, 1, zlib_level), Z_OK);
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2, whole.begin())) << "zlib's header for the level";
            std::vector<uint8_t> threaded;
            ASSERT_EQ(DeflateChunkedBuffer(in->data(), in->size(), 3, kSmallChunk, &threaded, level), 1);
            EXPECT_TRUE(threaded == out);
        }
        EXPECT_TRUE(by_level[12] == by_level[9]);
        // Noise has nothing to gain from a higher level, so only text must shrink.
        if (in == &text) {
            EXPECT_LT(by_level[9].size(), by_level[1].size());
        }
        EXPECT_TRUE(by_level[6] == Chunked(*in, 1, kSmallChunk)) << "the default level is 6";
    }
}

// The pieces, compressed last first and put together by hand, make the same stream: a
// piece depends only on its bytes and the 32 KiB before it.
TEST(ChunkedDeflate, PiecesCompressedInAnyOrderMakeTheSameStream)
{
    std::vector<uint8_t> in = TextLike(7 * kSmallChunk + 500, 9);
    // Rounds up: 7 * 65536 + 500 bytes make 8 pieces.
    size_t count = (in.size() + kSmallChunk - 1) / kSmallChunk;
    std::vector<std::vector<uint8_t>> pieces(count);
    std::vector<uint32_t> sums(count);
    // The test decrements before the body runs, so i goes from count - 1 down to 0 without the
    // unsigned index wrapping inside the loop.
    for (size_t i = count; i-- > 0;) {
        size_t start = i * kSmallChunk;
        size_t length = std::min(kSmallChunk, in.size() - start);
        // The first piece has nothing before it and gets 0; each later one starts at 65536 or
        // beyond and gets the full dictionary.
        size_t dictionary = std::min(start, kDeflateDictionaryBytes);
        pieces[i].resize(DeflateChunkBound(length));
        size_t used = 0;
        // Only the last piece may close the stream: inflate stops at a final block, so one set
        // earlier would cut off the pieces after it.
        ASSERT_EQ(DeflateChunk(in.data() + start - dictionary, dictionary, in.data() + start, length, i == count - 1,
                               pieces[i].data(), pieces[i].size(), &used),
                  1);
        pieces[i].resize(used);
        // Each sum starts from 1, Adler-32's initial value, as if the piece stood alone; that lets
        // the sums be made in any order and combined later.
        sums[i] = UpdateAdler32(1, in.data() + start, length);
    }
    std::vector<uint8_t> stream(kZlibHeaderBytes);
    ZlibStreamHeader(kCompressionLevel, stream.data());
    // Combining needs the length of the right-hand part, which is 65536 for pieces 1 to 6 and 500
    // for piece 7.
    uint32_t adler = sums[0];
    for (size_t i = 0; i < count; i++) {
        stream.insert(stream.end(), pieces[i].begin(), pieces[i].end());
        if (i)
            adler = CombineAdler32(adler, sums[i], std::min(kSmallChunk, in.size() - i * kSmallChunk));
    }
    EXPECT_EQ(adler, UpdateAdler32(1, in.data(), in.size()));
    uint8_t trailer[kZlibTrailerBytes];
    ZlibStreamTrailer(adler, trailer);
    stream.insert(stream.end(), trailer, trailer + kZlibTrailerBytes);
    EXPECT_EQ(stream, Chunked(in, 4, kSmallChunk));
}

TEST(ChunkedDeflate, HardlyLargerThanOneWholeStream)
{
    std::vector<uint8_t> in = TextLike(12 * kDeflateChunkBytes, 2);
    size_t whole = ZlibWhole(in).size();
    size_t chunked = Chunked(in, 2, 0).size();
    // One percent of slack: a whole stream of 1,000,000 bytes allows 1,010,000 in pieces.
    EXPECT_LE(chunked, whole + whole / 100) << "whole " << whole << " chunked " << chunked;
}

TEST(ChunkedDeflate, ReportsReadAndWriteFailuresAndStops)
{
    struct Counts {
        int reads = 0, writes = 0;
        // Call numbers count from 0, so 3 fails the fourth call; -1 matches no call.
        int fail_read_at = -1, fail_write_at = -1;
    };
    auto read = [](void* c, uint8_t* d, size_t n) {
        Counts* k = static_cast<Counts*>(c);
        memset(d, 'a', n);
        // The counter advances on the failing call too, so the totals checked below include it.
        return k->reads++ == k->fail_read_at ? 0 : 1;
    };
    auto write = [](void* c, const uint8_t*, size_t) {
        Counts* k = static_cast<Counts*>(c);
        return k->writes++ == k->fail_write_at ? 0 : 1;
    };
    for (int threads : {1, 2}) {
        Counts read_fails;
        read_fails.fail_read_at = 3;
        ChunkedDeflateJob job = {(int64_t)(20 * kSmallChunk), threads, 0, kSmallChunk, read, write, &read_fails, nullptr};
        EXPECT_EQ(DeflateChunked(&job, nullptr), kChunkedDeflateReadFailed);
        EXPECT_EQ(read_fails.reads, 4) << "no read after the failed one";
        EXPECT_LE(read_fails.writes, 4) << "header and the three pieces before it at most";

        Counts write_fails;
        write_fails.fail_write_at = 2;
        // The same job runs again with fresh counters, this time with reads that succeed. Failing
        // write 2 means the third call, so the count must stop at 3.
        job.context = &write_fails;
        EXPECT_EQ(DeflateChunked(&job, nullptr), kChunkedDeflateWriteFailed);
        EXPECT_EQ(write_fails.writes, 3) << "no write after the failed one";
    }
}

// A stream made inside another job's worker (any worker slot), with one thread or more,
// is the same stream.
struct NestedStreams {
    // Shared by the workers without a lock: the input is only read, and each index writes its own
    // output slot.
    std::vector<uint8_t> input;
    std::vector<std::vector<uint8_t>> outputs;
};

void ProduceNested(OrderedWork*, int32_t index, void* context)
{
    NestedStreams* nested = static_cast<NestedStreams*>(context);
    // Even indexes use one thread, odd ones two. The return value is dropped because a failed
    // stream shows up in the final comparison.
    DeflateChunkedBuffer(nested->input.data(), nested->input.size(), 1 + index % 2, kSmallChunk,
                         &nested->outputs[(size_t)index]);
}

int ConsumeNothing(OrderedWork*, int32_t, void*)
{
    return 1;
}

TEST(ChunkedDeflate, SameStreamWhenStartedFromAnotherJobsWorkers)
{
    NestedStreams nested;
    nested.input = TextLike(5 * kSmallChunk + 3, 9);
    // Sized before the job starts, since growing the vector while workers hold pointers to its
    // slots would move them.
    nested.outputs.resize(8);
    OrderedJob job = {8, 3, 0, ProduceNested, ConsumeNothing, &nested, 0};
    ASSERT_EQ(RunOrderedJob(&job), 1);
    std::vector<uint8_t> expected = Chunked(nested.input, 1, kSmallChunk);
    for (const std::vector<uint8_t>& out : nested.outputs)
        EXPECT_EQ(out, expected);
}

// Every stream starts its workers and ends them: each worker's deflate state must be ended
// with its thread, on every platform, without touching memory the thread has let go of.
// (A state held by a thread_local object once crashed on mingw-w64 as its threads ended.)
TEST(ChunkedDeflate, WorkersEndTheirStateAsTheyEnd)
{
    std::vector<uint8_t> in = TextLike(16 * kSmallChunk + 5, 13);
    std::vector<uint8_t> expected = Chunked(in, 1, kSmallChunk);
    for (int round = 0; round < 40; round++) {
        // Cycles through 2, 3, 4 and 5 threads, ten rounds each.
        int threads = 2 + round % 4;
        EXPECT_EQ(Chunked(in, threads, kSmallChunk), expected) << "round " << round << ", " << threads << " threads";
    }
}

}  // namespace
