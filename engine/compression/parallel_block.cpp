// One zlib stream of independently compressed libdeflate pieces, the pieces on worker threads.
#include "engine/compression/parallel_block.h"

#include <zlib.h>

#include <cstring>
#include <vector>

#include "engine/compression/deflate_codec.h"
#include "engine/format/byte_order.h"
#include "engine/workers/ordered_work.h"

// Bytes OpenDeflateEnd may add: a byte for the stored block's header bits, and its lengths.
const size_t kOpenEndBytes = 5;

int OpenDeflateEnd(uint8_t* data, size_t length, size_t* new_length)
{
    z_stream stream;
    memset(&stream, 0, sizeof stream);
    if (length == 0 || inflateInit2(&stream, -15) != Z_OK)
        return 0;
    stream.next_in = data;
    stream.avail_in = (uInt)length;
    // Where the block being read began: its first bit is its final-block bit. The first
    // block begins at the first bit. inflate stops at every block's end (Z_BLOCK), saying how
    // many bits of the last byte it took are left over and whether that block was the final
    // one: a next block begins there, and after the final one only padding follows.
    size_t header_byte = 0;
    int header_bit = 0;
    int left = -1;  // padding bits in the last byte, once the final block has ended
    uint8_t junk[32768];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = junk;
        stream.avail_out = sizeof junk;
        result = inflate(&stream, Z_BLOCK);
        if (result == Z_OK && (stream.data_type & 128)) {
            size_t taken = length - stream.avail_in;
            int bits = stream.data_type & 7;
            if (stream.data_type & 64) {
                left = bits;
            } else {
                header_byte = bits ? taken - 1 : taken;
                header_bit = bits ? 8 - bits : 0;
            }
        }
        if (result == Z_BUF_ERROR && stream.avail_in > 0)
            result = Z_OK;  // only the output was full
    }
    int whole = result == Z_STREAM_END && stream.avail_in == 0 && left >= 0 && header_byte < length &&
                (data[header_byte] >> header_bit & 1);
    inflateEnd(&stream);
    if (!whole)
        return 0;
    data[header_byte] &= (uint8_t)~(1u << header_bit);
    // The bits after the last block's end are padding: clear them, then begin an empty
    // stored block there (three zero bits), which ends on a byte boundary with its lengths.
    data[length - 1] &= (uint8_t)(0xFF >> left);
    size_t end = length;
    if (left < 3)
        data[end++] = 0;
    static const uint8_t kStoredLengths[4] = {0x00, 0x00, 0xFF, 0xFF};
    memcpy(data + end, kStoredLengths, sizeof kStoredLengths);
    *new_length = end + sizeof kStoredLengths;
    return 1;
}

static size_t PieceCount(size_t n)
{
    return n == 0 ? 1 : (n + kParallelPieceBytes - 1) / kParallelPieceBytes;
}

static size_t PieceRoom(size_t piece_length)
{
    return RawCompressBound(piece_length) + kOpenEndBytes;
}

size_t ParallelBlockBound(size_t n)
{
    size_t pieces = PieceCount(n);
    return 2 + (pieces - 1) * PieceRoom(kParallelPieceBytes) + PieceRoom(n - (pieces - 1) * kParallelPieceBytes) + 4;
}

// Each piece is compressed into a slot of its own in the output, at the room all pieces
// before it could take; the pieces are then moved down to follow each other, in order.
struct ParallelRun {
    int level;
    const uint8_t* in;
    size_t n;
    size_t count;
    uint8_t* out;
    std::vector<size_t> lengths;  // each piece's bytes in its slot, 0 when it failed
    size_t written;               // bytes of the stream so far, header included
};

static size_t PieceStart(size_t index)
{
    return index * kParallelPieceBytes;
}

static size_t SlotOffset(size_t index)
{
    return 2 + index * PieceRoom(kParallelPieceBytes);
}

static void CompressPiece(OrderedWork*, int32_t index, void* context)
{
    ParallelRun* run = static_cast<ParallelRun*>(context);
    size_t i = (size_t)index;
    size_t start = PieceStart(i);
    size_t length = i + 1 < run->count ? kParallelPieceBytes : run->n - start;
    uint8_t* slot = run->out + SlotOffset(i);
    size_t packed = 0;
    if (!CompressRawAtLevel(run->level, run->in + start, length, slot, RawCompressBound(length), &packed))
        return;
    if (i + 1 < run->count && !OpenDeflateEnd(slot, packed, &packed))
        return;
    run->lengths[i] = packed;
}

static int PlacePiece(OrderedWork*, int32_t index, void* context)
{
    ParallelRun* run = static_cast<ParallelRun*>(context);
    size_t length = run->lengths[(size_t)index];
    if (length == 0)
        return 0;  // the piece failed: the job stops
    memmove(run->out + run->written, run->out + SlotOffset((size_t)index), length);
    run->written += length;
    return 1;
}

int CompressParallelBlock(int level, const uint8_t* in, size_t n, int threads, uint8_t* out, size_t capacity,
                          size_t* out_length)
{
    if (capacity < ParallelBlockBound(n) || !ZlibHeaderAtLevel(level, out))
        return 0;
    ParallelRun run = {level, in, n, PieceCount(n), out, {}, 2};
    run.lengths.assign(run.count, 0);
    OrderedJob job = {};
    job.count = (int32_t)run.count;
    job.threads = threads;
    job.produce = CompressPiece;
    job.consume = PlacePiece;
    job.context = &run;
    if (!RunOrderedJob(&job))
        return 0;
    PutBe32(out + run.written, UpdateAdler32(1, in, n));
    *out_length = run.written + 4;
    return 1;
}
