// Whole buffers compressed and inflated with libdeflate on every platform, the same release
// everywhere, so Linux and Windows builds write the same bytes. (The pieces of a large file
// are compressed with zlib, in chunked_deflate.cpp.)
#include "engine/compression/deflate_codec.h"

#include <libdeflate.h>
#include <pthread.h>

size_t CompressBound(size_t n)
{
    return n + n / 1000 + 32;
}

// libdeflate's compressor and decompressor hold state that must not be shared between
// threads: each thread keeps its own, made on first use and freed when the thread ends by a
// pthread key's destructor. (Not by a thread_local object's destructor: mingw-w64 runs
// those after the thread's emulated TLS is freed, so they would free a stale pointer.)
static pthread_key_t compressor_key;
static pthread_key_t decompressor_key;
static pthread_once_t keys_once = PTHREAD_ONCE_INIT;

static void FreeCompressor(void* c)
{
    libdeflate_free_compressor((libdeflate_compressor*)c);
}

static void FreeDecompressor(void* d)
{
    libdeflate_free_decompressor((libdeflate_decompressor*)d);
}

static void MakeKeys()
{
    pthread_key_create(&compressor_key, FreeCompressor);
    pthread_key_create(&decompressor_key, FreeDecompressor);
}

static libdeflate_compressor* ThreadCompressor()
{
    pthread_once(&keys_once, MakeKeys);
    libdeflate_compressor* c = (libdeflate_compressor*)pthread_getspecific(compressor_key);
    if (!c) {
        c = libdeflate_alloc_compressor(kCompressionLevel);
        if (c && pthread_setspecific(compressor_key, c) != 0) {
            libdeflate_free_compressor(c);
            c = nullptr;
        }
    }
    return c;
}

static libdeflate_decompressor* ThreadDecompressor()
{
    pthread_once(&keys_once, MakeKeys);
    libdeflate_decompressor* d = (libdeflate_decompressor*)pthread_getspecific(decompressor_key);
    if (!d) {
        d = libdeflate_alloc_decompressor();
        if (d && pthread_setspecific(decompressor_key, d) != 0) {
            libdeflate_free_decompressor(d);
            d = nullptr;
        }
    }
    return d;
}

int CompressBlock(const uint8_t* in, size_t n, uint8_t* out, size_t capacity, size_t* out_length)
{
    libdeflate_compressor* c = ThreadCompressor();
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
