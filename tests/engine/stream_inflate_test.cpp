// Inflating in pieces, by steps and through the entry reader that unpack, verify and cat
// share: the same bytes as one call, and the same verdict as InflateBlock on every bad
// stream.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/compression/chunked_deflate.h"
#include "engine/compression/deflate_codec.h"
#include "engine/compression/stream_inflate.h"
#include "engine/platform/file_system.h"
#include "engine/reading/entry_check.h"
#include "support/file_faults_inject.h"
#include "support/test_support.h"

namespace {

// Of every three blocks of 4096 bytes the first is random and the other two repeat an 11-byte
// text, so one stream holds both poorly and highly compressible stretches.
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
    // compressBound gives the worst case, so the call can't run out of room. `length` goes in as
    // the capacity and comes back as the real size, to which the buffer is then cut.
    std::vector<uint8_t> out(compressBound((uLong)in.size()));
    uLongf length = (uLongf)out.size();
    EXPECT_EQ(compress2(out.data(), &length, in.data(), (uLong)in.size(), level), Z_OK);
    out.resize(length);
    return out;
}

// What the entry reader made of a stream stored as an archive's only data: the verdict,
// the bytes handed out, and how far it read.
struct Inflated {
    EntryFault fault = kEntrySound;
    std::string reason;
    std::vector<uint8_t> out;
    int64_t read = 0;  // stored bytes read when it stopped
};

// The stream is the whole file and the entry's offset stays 0, so positions in the file are also
// positions in the stream. Both sizes are cast to int32_t and must fit in it.
Inflated InflateAsEntry(const std::vector<uint8_t>& stream, int64_t size)
{
    Inflated result;
    TempDir dir;
    WriteBytes(dir.Sub("a.pak"), std::string(stream.begin(), stream.end()));
    FILE* file = OpenFile(dir.Sub("a.pak").c_str(), "rb");
    EXPECT_NE(file, nullptr);
    // The ASSERT macros need a function that returns void, so this one checks with EXPECT and
    // leaves by hand.
    if (!file)
        return result;
    Entry entry{};
    entry.flags = kFlagCompressed;
    entry.szc = (int32_t)stream.size();
    entry.sz = (int32_t)size;
    EntryStream reader;
    EntryStreamHolder hold(&reader);
    if (OpenEntryStream(&reader, file, (long long)stream.size(), &entry)) {
        const uint8_t* piece = nullptr;
        size_t n = 0;
        // The loop ends on a failed read as well as on an empty piece, so the end alone doesn't
        // tell success. The verdict is taken from the reader afterwards, and pieces handed out
        // before a fault stay in `out`.
        while (ReadEntryPiece(&reader, &piece, &n) && n)
            result.out.insert(result.out.end(), piece, piece + n);
    }
    result.fault = reader.fault;
    result.reason = reader.reason;
    result.read = reader.next;
    fclose(file);
    return result;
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
    // An empty stream skips this loop, so the final question goes to an inflater that has seen no
    // input. It must then answer that the stream is not complete, even for a declared size of 0.
    while (ok && offset < stream.size()) {
        size_t given = std::min(in_piece, stream.size() - offset);
        const uint8_t* in = stream.data() + offset;
        size_t left = given;
        size_t got = 0;
        // A full output buffer may mean that more output is waiting although the input is used up,
        // so the step is repeated then too. Once the stream has ended, `ended` breaks the loop;
        // otherwise bytes behind the end could keep `left` above 0 for good.
        do {
            ok = StreamInflateStep(&inflater, &in, &left, buffer.data(), buffer.size(), &got);
            out.insert(out.end(), buffer.begin(), buffer.begin() + (long)got);
        } while (ok && (left || got == buffer.size()) && !inflater.ended);
        // Advances by the whole piece, since the inner loop leaves input over only after a failure
        // or the end of the stream.
        offset += given;
    }
    *complete = StreamInflateComplete(&inflater);
    return out;
}

TEST(StreamInflate, GivesBackWhatWasCompressed)
{
    // The sizes include an exactly full output piece and one byte more. The last is over three
    // input pieces long even before the overhead of level 0, which stores data without shrinking
    // it.
    for (size_t size : {(size_t)0, (size_t)1, (size_t)1000, kInflateOutputBytes, kInflateOutputBytes + 1,
                        3 * kInflateInputBytes + 5}) {
        std::vector<uint8_t> in = Mixed(size, (unsigned)size);
        std::vector<uint8_t> chunked;
        ASSERT_EQ(DeflateChunkedBuffer(in.data(), in.size(), 2, 64 * 1024, &chunked), 1);
        // The engine's own chunked stream must read back just like the streams zlib makes in one
        // call.
        for (const std::vector<uint8_t>& stream : {ZlibStream(in, 0), ZlibStream(in, 1), ZlibStream(in, 9), chunked}) {
            Inflated got = InflateAsEntry(stream, (int64_t)size);
            EXPECT_EQ(got.fault, kEntrySound) << size << ": " << got.reason;
            // Comparing inside EXPECT_TRUE reports only the size on a mismatch, not the contents
            // of both buffers.
            EXPECT_TRUE(got.out == in) << size;
        }
    }
}

TEST(StreamInflate, StepsOfAnySizeGiveTheSameBytes)
{
    std::vector<uint8_t> in = Mixed(70000, 4);
    std::vector<uint8_t> stream = ZlibStream(in, 6);
    // Even the largest output piece, 65536 bytes, is smaller than the 70000 bytes of data, so each
    // combination needs several steps.
    for (size_t in_piece : {(size_t)1, (size_t)7, (size_t)4096})
        for (size_t out_piece : {(size_t)1, (size_t)13, (size_t)65536}) {
            int complete = 0;
            EXPECT_TRUE(InflateInSteps(stream, (int64_t)in.size(), in_piece, out_piece, &complete) == in)
                << in_piece << " " << out_piece;
            EXPECT_EQ(complete, 1);
        }
}

// Every bad stream fails as it fails InflateBlock, and every stream InflateBlock takes
// passes; both through the entry reader and through small steps. (An entry of size 0
// needs no stream at all, so those cases are the steps' only.)
TEST(StreamInflate, JudgesStreamsAsInflateBlockDoes)
{
    std::vector<uint8_t> in = Mixed(600000, 8);
    std::vector<uint8_t> good = ZlibStream(in, 6);
    int64_t size = (int64_t)in.size();
    // Takes the stream by value, so `good` stays intact for the other cases. `x` must not be 0, or
    // nothing would change.
    auto with = [&](std::vector<uint8_t> s, size_t at, uint8_t x) {
        s[at] ^= x;
        return s;
    };
    auto cut = [&](size_t keep) { return std::vector<uint8_t>(good.begin(), good.begin() + (long)keep); };
    std::vector<uint8_t> trailing = good;
    trailing.insert(trailing.end(), {'j', 'u', 'n', 'k'});
    std::vector<uint8_t> with_dictionary;
    {
        // A preset dictionary is announced in the zlib header, and inflating then stops until the
        // same dictionary is supplied. No caller here supplies one, so a stream that is otherwise
        // well formed must be refused.
        z_stream z{};
        ASSERT_EQ(deflateInit(&z, 6), Z_OK);
        ASSERT_EQ(deflateSetDictionary(&z, (const Bytef*)"level data ", 11), Z_OK);
        // The bound leaves room for the whole result, so a single deflate call with Z_FINISH
        // reaches the end.
        with_dictionary.resize(deflateBound(&z, (uLong)in.size()));
        z.next_in = in.data();
        z.avail_in = (uInt)in.size();
        z.next_out = with_dictionary.data();
        z.avail_out = (uInt)with_dictionary.size();
        ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        with_dictionary.resize(z.total_out);
        deflateEnd(&z);
    }
    // A zlib stream starts with a 2-byte header and ends with a 4-byte Adler-32 checksum. Keeping
    // size - 4 bytes therefore leaves all the data but no checksum, and keeping 2 leaves the
    // header alone. The wrong declared sizes use an intact stream, so only the comparison with the
    // real 600000 bytes can reject them.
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
        // At least one byte is allocated, so that the output pointer is not null when the declared
        // size is 0.
        std::vector<uint8_t> out((size_t)std::max<int64_t>(c.size, 1));
        int block = InflateBlock(c.stream.data(), c.stream.size(), out.data(), (size_t)c.size);
        EXPECT_EQ(block == 1, c.valid) << c.what << ": InflateBlock";
        if (c.size > 0) {
            Inflated got = InflateAsEntry(c.stream, c.size);
            EXPECT_EQ(got.fault, c.valid ? kEntrySound : kEntryBad) << c.what << ": " << got.reason;
            if (c.valid) {
                EXPECT_TRUE(got.out == in) << c.what;
            }
            // Bytes may be handed out before a fault shows, so a bad stream need not give an empty
            // result; the limit holds for it as well.
            EXPECT_LE((int64_t)got.out.size(), c.size) << c.what << ": never hands on more than the size";
        }
        int complete = 0;
        // The bytes are ignored here, as only the verdict counts.
        InflateInSteps(c.stream, c.size, 999, 4096, &complete);
        EXPECT_EQ(complete == 1, c.valid) << c.what << ": in steps";
    }
}

TEST(StreamInflate, StopsAtTheFirstBadPiece)
{
    // Letters only: every block is Huffman-coded, so a run of 0xFF breaks its codes at once.
    std::mt19937 rng(2);
    std::vector<uint8_t> in(6000000);
    // Sixteen equally likely letters carry 4 bits each, so the 6000000 bytes shrink to no less
    // than about half.
    for (uint8_t& b : in)
        b = (uint8_t)('a' + rng() % 16);
    std::vector<uint8_t> stream = ZlibStream(in, 1);
    // The stream must span several input pieces, or stopping after the first could not be told
    // from reading everything.
    ASSERT_GT(stream.size(), 4 * kInflateInputBytes);
    // The damage lies in the middle of the first input piece, so that piece alone is enough to
    // detect it.
    std::fill(stream.begin() + (long)kInflateInputBytes / 2, stream.begin() + (long)kInflateInputBytes / 2 + 64, 0xFF);
    Inflated got = InflateAsEntry(stream, (int64_t)in.size());
    EXPECT_EQ(got.fault, kEntryBad);
    // rfind with position 0 can match only at the start, so this tests how the reason begins.
    EXPECT_EQ(got.reason.rfind("its zlib data is damaged", 0), 0u) << got.reason;
    EXPECT_EQ(got.read, (int64_t)kInflateInputBytes) << "reading stops once the stream is known bad";
}

// The taker of an entry's pieces stops the read: no piece after the refused one is read.
TEST(StreamInflate, TakerThatRefusesStopsTheRead)
{
    std::vector<uint8_t> in = Mixed(2000000, 6);
    std::vector<uint8_t> stream = ZlibStream(in, 6);
    TempDir dir;
    WriteBytes(dir.Sub("a.pak"), std::string(stream.begin(), stream.end()));
    FILE* file = OpenFile(dir.Sub("a.pak").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    Entry entry{};
    entry.flags = kFlagCompressed;
    entry.szc = (int32_t)stream.size();
    entry.sz = (int32_t)in.size();
    struct Taker {
        // The count rises before the comparison, so calls 1 and 2 return 1 and call 3 returns 0.
        // The refused call is counted too, which is why 3 is expected below.
        int calls = 0;
        static int Take(void* context, const uint8_t*, size_t)
        {
            return ++static_cast<Taker*>(context)->calls < 3;
        }
    } taker;
    EntryCheck check = {file, (long long)stream.size(), &entry, 0, Taker::Take, &taker};
    std::string reason;
    int stopped = 0;
    // A refusal is not damage: the verdict stays sound and only `stopped` tells that the read was
    // cut short. A caller must look at both before taking the entry as checked to its end.
    EXPECT_EQ(CheckEntry(&check, &reason, &stopped), kEntrySound);
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(taker.calls, 3) << "no piece after the refused one";
    fclose(file);
}

}  // namespace
