// A zlib stream compressed piece by piece with zlib's raw deflate, the pieces on worker threads.
#include "engine/compression/chunked_deflate.h"
#include "engine/format/byte_order.h"

#include <zlib.h>

#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "engine/compression/deflate_codec.h"
#include "engine/workers/ordered_work.h"
#include "engine/platform/thread_state.h"

const int kChunkMemoryLevel = 8;

size_t DeflateChunkBound(size_t n)
{
    // Stored blocks for incompressible input (5 bytes per block of at least 16 K symbols),
    // the sync flush's empty stored block and the final block's bits, with room to spare.
    return n + (n >> 12) + (n >> 14) + (n >> 25) + 64;
}

// Raw deflate state, one per thread and zlib level (ThreadState), reset for every piece
// (allocating it costs ~270 KB of fresh memory each time). The workers of every streamed
// file end their threads, so each one's streams are ended then.
const int kMaxStreamLevel = 9;

struct LevelStreams {
    z_stream* at[kMaxStreamLevel + 1];
};

static void* MakeChunkStreams()
{
    return new (std::nothrow) LevelStreams();
}

static void EndChunkStreams(void* state)
{
    LevelStreams* streams = static_cast<LevelStreams*>(state);
    for (z_stream* stream : streams->at) {
        if (stream) {
            deflateEnd(stream);
            delete stream;
        }
    }
    delete streams;
}

static ThreadStateKey stream_key = {MakeChunkStreams, EndChunkStreams, {0}, {}};

static z_stream* NewChunkStream(int stream_level)
{
    z_stream* stream = new (std::nothrow) z_stream();
    if (stream && deflateInit2(stream, stream_level, Z_DEFLATED, -15, kChunkMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
        delete stream;
        stream = nullptr;
    }
    return stream;
}

// The calling thread's stream at stream_level, reset; null when it cannot be had.
static z_stream* ThreadChunkStream(int stream_level)
{
    if (stream_level < 1 || stream_level > kMaxStreamLevel)
        return nullptr;
    LevelStreams* streams = static_cast<LevelStreams*>(ThreadState(&stream_key));
    if (!streams)
        return nullptr;
    z_stream*& stream = streams->at[stream_level];
    if (!stream)
        stream = NewChunkStream(stream_level);
    return stream && deflateReset(stream) == Z_OK ? stream : nullptr;
}

int StreamLevelFor(int level)
{
    if (level < 1)
        return 1;
    return level > kMaxStreamLevel ? kMaxStreamLevel : level;
}

int DeflateChunk(const uint8_t* dictionary, size_t dictionary_length, const uint8_t* in, size_t n, int last,
                 uint8_t* out, size_t capacity, size_t* out_length)
{
    return DeflateChunkAtLevel(kCompressionLevel, dictionary, dictionary_length, in, n, last, out, capacity,
                               out_length);
}

int DeflateChunkAtLevel(int stream_level, const uint8_t* dictionary, size_t dictionary_length, const uint8_t* in,
                        size_t n, int last, uint8_t* out, size_t capacity, size_t* out_length)
{
    if (n > UINT_MAX || dictionary_length > kDeflateDictionaryBytes)
        return 0;
    z_stream* stream = ThreadChunkStream(stream_level);
    if (!stream)
        return 0;
    if (dictionary_length && deflateSetDictionary(stream, dictionary, (uInt)dictionary_length) != Z_OK)
        return 0;
    if (capacity > UINT_MAX)
        capacity = UINT_MAX;
    stream->next_in = const_cast<Bytef*>(in);
    stream->avail_in = (uInt)n;
    stream->next_out = out;
    stream->avail_out = (uInt)capacity;
    int rc = deflate(stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    // A sync flush is complete only when it returned with output room to spare.
    int complete = last ? rc == Z_STREAM_END : rc == Z_OK && stream->avail_in == 0 && stream->avail_out > 0;
    if (!complete)
        return 0;
    *out_length = capacity - stream->avail_out;
    return 1;
}

uint32_t CombineAdler32(uint32_t first, uint32_t second, size_t second_length)
{
    return (uint32_t)adler32_combine(first, second, (z_off_t)second_length);
}

void ZlibStreamHeader(int stream_level, uint8_t out[kZlibHeaderBytes])
{
    // CMF: deflate, 32 KiB window. FLG: the level's class as zlib writes it (0 fastest,
    // 1 fast, 2 default, 3 best), no dictionary, and the check bits that make CMF.FLG a
    // multiple of 31.
    int level_class = stream_level < 2 ? 0 : stream_level < 6 ? 1 : stream_level == 6 ? 2 : 3;
    unsigned header = (0x78u << 8) | ((unsigned)level_class << 6);
    header += 31 - header % 31;
    out[0] = (uint8_t)(header >> 8);
    out[1] = (uint8_t)header;
}

void ZlibStreamTrailer(uint32_t adler, uint8_t out[kZlibTrailerBytes])
{
    PutBe32(out, adler);
}

// One compressed piece between its worker and the writer.
struct ChunkResult {
    std::unique_ptr<uint8_t[]> data;
    size_t length = 0;
    size_t input_length = 0;
    uint32_t adler = 1;
    ChunkedDeflateResult failure = kChunkedDeflateDone;
};

struct ChunkedRun {
    const ChunkedDeflateJob* job;
    size_t chunk_bytes;
    int stream_level;
    int32_t count;
    std::vector<ChunkResult> results;
    // Per worker: the dictionary followed by the piece, so the next dictionary is simply
    // the last 32 KiB before the piece's end.
    std::vector<std::unique_ptr<uint8_t[]>> inputs;
    // The reader's turn, passed from piece to piece in input order.
    std::mutex read_lock;
    std::condition_variable read_turn;
    int32_t next_read = 0;
    int read_failed = 0;
    uint8_t tail[kDeflateDictionaryBytes];
    size_t tail_length = 0;
    // The writer's side.
    uint32_t adler = 1;
    int64_t written = 0;
    int64_t input_done = 0;
    ChunkedDeflateResult result = kChunkedDeflateDone;
};

static size_t PieceLength(const ChunkedRun* run, int32_t index)
{
    int64_t start = (int64_t)index * (int64_t)run->chunk_bytes;
    int64_t left = run->job->size - start;
    return left < (int64_t)run->chunk_bytes ? (size_t)left : run->chunk_bytes;
}

// Reads piece `index` behind the dictionary that precedes it, in its turn. 1 on success.
static int ReadPiece(ChunkedRun* run, int32_t index, uint8_t* buffer, size_t length, size_t* dictionary_length)
{
    std::unique_lock<std::mutex> hold(run->read_lock);
    run->read_turn.wait(hold, [&] { return run->read_failed || run->next_read == index; });
    if (run->read_failed)
        return 0;
    uint8_t* piece = buffer + kDeflateDictionaryBytes;
    memcpy(piece - run->tail_length, run->tail, run->tail_length);
    *dictionary_length = run->tail_length;
    int ok = length == 0 || run->job->read(run->job->context, piece, length);
    if (ok) {
        size_t keep = run->tail_length + length;
        if (keep > kDeflateDictionaryBytes)
            keep = kDeflateDictionaryBytes;
        memcpy(run->tail, piece + length - keep, keep);
        run->tail_length = keep;
        run->next_read++;
    } else {
        run->read_failed = 1;
    }
    hold.unlock();
    run->read_turn.notify_all();
    return ok;
}

static void ProducePiece(OrderedWork* work, int32_t index, void* context)
{
    ChunkedRun* run = static_cast<ChunkedRun*>(context);
    ChunkResult* result = &run->results[(size_t)index];
    size_t length = PieceLength(run, index);
    std::unique_ptr<uint8_t[]>& input = run->inputs[(size_t)WorkerSlot()];
    if (!input)
        input.reset(new (std::nothrow) uint8_t[kDeflateDictionaryBytes + run->chunk_bytes]);
    size_t dictionary_length = 0;
    if (!input) {
        // Pass the reader's turn on, so that no later piece waits for this one.
        std::lock_guard<std::mutex> hold(run->read_lock);
        run->read_failed = 1;
        run->read_turn.notify_all();
        result->failure = kChunkedDeflateNoMemory;
        return;
    }
    if (!ReadPiece(run, index, input.get(), length, &dictionary_length)) {
        result->failure = kChunkedDeflateReadFailed;
        return;
    }
    size_t bound = DeflateChunkBound(length);
    AcquireBudget(work, index, (long long)bound);
    const uint8_t* piece = input.get() + kDeflateDictionaryBytes;
    result->data.reset(new (std::nothrow) uint8_t[bound]);
    int last = index == run->count - 1;
    if (!result->data ||
        !DeflateChunkAtLevel(run->stream_level, piece - dictionary_length, dictionary_length, piece, length, last,
                             result->data.get(), bound, &result->length)) {
        ReleaseBudget(work, (long long)bound);
        result->data.reset();
        result->length = 0;
        result->failure = kChunkedDeflateNoMemory;
        return;
    }
    ReleaseBudget(work, (long long)(bound - result->length));
    result->input_length = length;
    result->adler = UpdateAdler32(1, piece, length);
}

static int WriteBytesOf(ChunkedRun* run, const uint8_t* data, size_t n)
{
    if (!run->job->write(run->job->context, data, n)) {
        run->result = kChunkedDeflateWriteFailed;
        return 0;
    }
    run->written += (int64_t)n;
    return 1;
}

static int ConsumePiece(OrderedWork* work, int32_t index, void* context)
{
    ChunkedRun* run = static_cast<ChunkedRun*>(context);
    ChunkResult* result = &run->results[(size_t)index];
    if (result->failure != kChunkedDeflateDone) {
        run->result = result->failure;
        return 0;
    }
    int ok = 1;
    if (index == 0) {
        uint8_t header[kZlibHeaderBytes];
        ZlibStreamHeader(run->stream_level, header);
        ok = WriteBytesOf(run, header, sizeof header);
    }
    ok = ok && WriteBytesOf(run, result->data.get(), result->length);
    ReleaseBudget(work, (long long)result->length);
    result->data.reset();
    run->adler = index == 0 ? result->adler : CombineAdler32(run->adler, result->adler, result->input_length);
    if (ok && index == run->count - 1) {
        uint8_t trailer[kZlibTrailerBytes];
        ZlibStreamTrailer(run->adler, trailer);
        ok = WriteBytesOf(run, trailer, sizeof trailer);
    }
    run->input_done += (int64_t)result->input_length;
    if (ok && run->job->progress)
        run->job->progress(run->job->context, run->input_done);
    return ok;
}

ChunkedDeflateResult DeflateChunked(const ChunkedDeflateJob* job, int64_t* stream_length)
{
    ChunkedRun run;
    run.job = job;
    run.chunk_bytes = job->chunk_bytes ? job->chunk_bytes : kDeflateChunkBytes;
    run.stream_level = StreamLevelFor(job->level);
    if (run.chunk_bytes < kDeflateDictionaryBytes)
        run.chunk_bytes = kDeflateDictionaryBytes;
    int64_t pieces = job->size <= 0 ? 1 : (job->size + (int64_t)run.chunk_bytes - 1) / (int64_t)run.chunk_bytes;
    if (pieces > INT32_MAX)
        return kChunkedDeflateNoMemory;
    run.count = (int32_t)pieces;
    int threads = job->threads < 1 ? 1 : job->threads;
    run.results.resize((size_t)run.count);
    run.inputs.resize((size_t)threads);

    OrderedJob ordered = {run.count, threads, job->budget_bytes, ProducePiece, ConsumePiece, &run, 0};
    ordered.sink = job->sink;
    RunOrderedJob(&ordered);
    if (run.result == kChunkedDeflateDone && stream_length)
        *stream_length = run.written;
    return run.result;
}

struct BufferSource {
    const uint8_t* in;
    size_t offset;
    std::vector<uint8_t>* out;
};

static int ReadFromBuffer(void* context, uint8_t* data, size_t n)
{
    BufferSource* source = static_cast<BufferSource*>(context);
    memcpy(data, source->in + source->offset, n);
    source->offset += n;
    return 1;
}

static int AppendToVector(void* context, const uint8_t* data, size_t n)
{
    BufferSource* source = static_cast<BufferSource*>(context);
    source->out->insert(source->out->end(), data, data + n);
    return 1;
}

int DeflateChunkedBuffer(const uint8_t* in, size_t n, int threads, size_t chunk_bytes, std::vector<uint8_t>* out,
                         int level)
{
    BufferSource source = {in, 0, out};
    ChunkedDeflateJob job = {(int64_t)n, threads, 0, chunk_bytes, ReadFromBuffer, AppendToVector, &source, nullptr,
                             level};
    return DeflateChunked(&job, nullptr) == kChunkedDeflateDone;
}
