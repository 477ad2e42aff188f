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

int CompressBlockAtLevel(int level, const uint8_t* in, size_t n, uint8_t* out, size_t capacity,
                         size_t* out_length)
{
    libdeflate_compressor* c = ThreadCompressor(level);
    if (!c)
        return 0;
    size_t length = libdeflate_zlib_compress(c, in, n, out, capacity);
    if (length == 0)
        return 0;
    *out_length = length;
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
