// One zlib stream made of pieces compressed independently (and so in parallel): each piece
// is primed with the 32 KiB before it and ends on a byte boundary, the last one ends the stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/compression/deflate_codec.h"

// Input bytes per piece. Priming a piece hashes its 32 KiB dictionary and its flush adds
// a few bytes: at this size neither shows in time or size (under 0.02% larger than one
// whole stream on text). Small enough that a 16 MiB file gives two cores 64 pieces to
// share out evenly, and a piece in flight costs well under 1 MiB.
// The bytes of a stream depend on it: archives always use this value.
const size_t kDeflateChunkBytes = 256 * 1024;
// The bytes before a piece that prime it: DEFLATE's whole window.
const size_t kDeflateDictionaryBytes = 32768;
// The zlib stream header (32 KiB window, no preset dictionary, the level's flag) and trailer.
const size_t kZlibHeaderBytes = 2;
const size_t kZlibTrailerBytes = 4;

// Room DeflateChunk needs for a piece of n input bytes (more than any piece can take,
// incompressible data included).
size_t DeflateChunkBound(size_t n);

// The zlib level pieces are compressed at for a pack at `level` (1 to 12): zlib's nearest,
// 9 at most (libdeflate's levels above 9 have no zlib counterpart that takes a preset
// dictionary).
int StreamLevelFor(int level);

// Compresses one piece as raw DEFLATE blocks at level 6 with zlib (the same compressor on
// every platform, so a file gives the same bytes everywhere). dictionary holds the
// dictionary_length (at most kDeflateDictionaryBytes; 0 for the first piece) bytes that
// come right before the piece in the stream. A piece that is not last ends with a sync
// flush (byte-aligned, no final block); the last one ends with the final block. The
// result depends only on the arguments, never on thread or timing. out has room for
// capacity bytes (DeflateChunkBound(n) always suffices). Returns 1 and *out_length, or 0
// when zlib fails (no memory) or out is too small. Safe to call on any thread at once.
int DeflateChunk(const uint8_t* dictionary, size_t dictionary_length, const uint8_t* in, size_t n, int last,
                 uint8_t* out, size_t capacity, size_t* out_length);
// The same at zlib level stream_level (1 to 9).
int DeflateChunkAtLevel(int stream_level, const uint8_t* dictionary, size_t dictionary_length, const uint8_t* in,
                        size_t n, int last, uint8_t* out, size_t capacity, size_t* out_length);

// The Adler-32 of A followed by B from adler(A), adler(B) and B's length (at most 2^31 - 1).
uint32_t CombineAdler32(uint32_t first, uint32_t second, size_t second_length);

// The two header bytes that start a stream compressed at zlib level stream_level (1 to 9),
// the level flag set as zlib sets it.
void ZlibStreamHeader(int stream_level, uint8_t out[kZlibHeaderBytes]);
// The four trailer bytes that end it: the Adler-32 of all the input, big-endian.
void ZlibStreamTrailer(uint32_t adler, uint8_t out[kZlibTrailerBytes]);

// A whole stream, read and written in order through callbacks, compressed in pieces of
// kDeflateChunkBytes on worker threads. Memory: about threads x (piece + its bound) plus
// the compressed pieces waiting to be written, capped by budget_bytes.
struct ChunkedDeflateJob {
    int64_t size;            // input bytes in all; the source must deliver exactly these
    int threads;             // workers; 1 compresses on the calling thread
    long long budget_bytes;  // cap on compressed pieces not yet written (0: no cap)
    size_t chunk_bytes;      // 0 for kDeflateChunkBytes; tests may pick others (>= 32 KiB)
    // Fills data with the next n bytes of the input; 1 on success. Called once per piece,
    // in input order and never twice at once, on any thread.
    int (*read)(void* context, uint8_t* data, size_t n);
    // Takes the next n bytes of the zlib stream; 1 to go on, 0 to stop. Called on the
    // calling thread, in order.
    int (*write)(void* context, const uint8_t* data, size_t n);
    void* context;
    // May be null. Called on the calling thread after each piece has been written, with
    // the input bytes whose stream is written so far.
    void (*progress)(void* context, int64_t input_done);
    // The pack's level (1 to 12); the pieces are compressed at StreamLevelFor(level).
    int level = kCompressionLevel;
    // Where the calling thread reports that it is alive while it waits for the workers.
    const struct ReportSink* sink = nullptr;
};

// What DeflateChunked ended with.
enum ChunkedDeflateResult {
    kChunkedDeflateDone = 1,
    kChunkedDeflateReadFailed = 2,   // read returned 0 (its cause is the reader's to tell)
    kChunkedDeflateWriteFailed = 3,  // write returned 0
    kChunkedDeflateNoMemory = 4,     // a buffer or zlib's state could not be had
};

// Runs the job: header, every piece, trailer, through write. On success *stream_length
// (may be null) is the number of bytes written. The bytes written depend only on the
// input, chunk_bytes and level, never on threads, budget or the order in which pieces finish.
ChunkedDeflateResult DeflateChunked(const ChunkedDeflateJob* job, int64_t* stream_length);

// The same for input held in memory: appends the stream to *out. 1 on success.
int DeflateChunkedBuffer(const uint8_t* in, size_t n, int threads, size_t chunk_bytes, std::vector<uint8_t>* out,
                         int level = kCompressionLevel);
