// Whole buffers compressed and inflated with libdeflate on every platform, the same release
// everywhere, so Linux and Windows builds write the same bytes. (The pieces of a large file
// are compressed with zlib, in chunked_deflate.cpp.)
#include "engine/compression/deflate_codec.h"

#include <libdeflate.h>

#include <new>

#include "engine/platform/thread_state.h"

size_t CompressBound(size_t n)
{
    return n + n / 1000 + 32;
}

// libdeflate's compressor and decompressor hold state that must not be shared between
// threads: each thread keeps its own (ThreadState), a compressor for each level it used.
struct LevelCompressors {
    libdeflate_compressor* at[kMaxCompressionLevel + 1];
};

static void* MakeCompressor()
{
    return new (std::nothrow) LevelCompressors();
}

static void FreeCompressor(void* state)
{
    LevelCompressors* compressors = (LevelCompressors*)state;
    for (libdeflate_compressor* c : compressors->at)
        libdeflate_free_compressor(c);
    delete compressors;
}

static void* MakeDecompressor()
{
    return libdeflate_alloc_decompressor();
}

static void FreeDecompressor(void* d)
{
    libdeflate_free_decompressor((libdeflate_decompressor*)d);
}

static ThreadStateKey compressor_key = {MakeCompressor, FreeCompressor, {0}, {}};
static ThreadStateKey decompressor_key = {MakeDecompressor, FreeDecompressor, {0}, {}};

// The calling thread's compressor at level, made on its first use; null when it cannot be had.
static libdeflate_compressor* ThreadCompressor(int level)
{
    if (level < kMinCompressionLevel || level > kMaxCompressionLevel)
        return nullptr;
    LevelCompressors* compressors = (LevelCompressors*)ThreadState(&compressor_key);
    if (!compressors)
        return nullptr;
    if (!compressors->at[level])
        compressors->at[level] = libdeflate_alloc_compressor(level);
    return compressors->at[level];
}

static libdeflate_decompressor* ThreadDecompressor()
{
    return (libdeflate_decompressor*)ThreadState(&decompressor_key);
}

int CompressBlock(const uint8_t* in, size_t n, uint8_t* out, size_t capacity, size_t* out_length)
{
    return CompressBlockAtLevel(kCompressionLevel, in, n, out, capacity, out_length);
}

// The calling thread's compressor at level, into a zlib stream or raw DEFLATE blocks.
static int CompressWithLibdeflate(int level, int raw, const uint8_t* in, size_t n, uint8_t* out, size_t capacity,
                                  size_t* out_length)
{
    libdeflate_compressor* c = ThreadCompressor(level);
    if (!c)
        return 0;
    size_t length =
        raw ? libdeflate_deflate_compress(c, in, n, out, capacity) : libdeflate_zlib_compress(c, in, n, out, capacity);
    if (length == 0)
        return 0;
    *out_length = length;
    return 1;
}

int CompressBlockAtLevel(int level, const uint8_t* in, size_t n, uint8_t* out, size_t capacity,
                         size_t* out_length)
{
    return CompressWithLibdeflate(level, 0, in, n, out, capacity, out_length);
}

int CompressRawAtLevel(int level, const uint8_t* in, size_t n, uint8_t* out, size_t capacity, size_t* out_length)
{
    return CompressWithLibdeflate(level, 1, in, n, out, capacity, out_length);
}

size_t RawCompressBound(size_t n)
{
    // libdeflate's own bound (5 bytes per block of at least 5,000 bytes, one block at the
    // least) without asking a compressor for it, with room to spare.
    return n + 5 * (n / 4096 + 1) + 16;
}

int ZlibHeaderAtLevel(int level, uint8_t header[2])
{
    // An empty input's stream: the header, an empty final block, the Adler-32.
    uint8_t none[1] = {0};
    uint8_t stream[16];
    size_t length = 0;
    if (!CompressBlockAtLevel(level, none, 0, stream, sizeof stream, &length) || length < 2)
        return 0;
    header[0] = stream[0];
    header[1] = stream[1];
    return 1;
}

int InflateBlock(const uint8_t* in, size_t n, uint8_t* out, size_t size)
{
    libdeflate_decompressor* d = ThreadDecompressor();
    if (!d)
        return 0;
    size_t actual = 0;
    libdeflate_result rc = libdeflate_zlib_decompress(d, in, n, out, size, &actual);
    return rc == LIBDEFLATE_SUCCESS && actual == size;
}

uint32_t UpdateAdler32(uint32_t adler, const uint8_t* data, size_t n)
{
    return libdeflate_adler32(adler, data, n);
}

uint32_t UpdateCrc32(uint32_t crc, const uint8_t* data, size_t n)
{
    return libdeflate_crc32(crc, data, n);
}
