// The one place that chooses the DEFLATE implementation.
#include "engine/deflate_codec.h"

#include <zlib.h>

#if PAK_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

// Compresses and inflates whole buffers as zlib streams, through libdeflate when
// PAK_HAVE_LIBDEFLATE is set and through zlib otherwise. Callers see the same contract from both:
// 1 or 0, with InflateBlock insisting on the exact size. The format is shared, so a stream from
// one build inflates in the other, though its compressed bytes may differ.
size_t CompressBound(size_t n)
{
    return n + n / 1000 + 32;
}

#if PAK_HAVE_LIBDEFLATE

// libdeflate's compressor and decompressor hold state that must not be shared between
// threads: each thread keeps its own.
static libdeflate_compressor* ThreadCompressor()
{
    struct Holder {
        libdeflate_compressor* c = nullptr;
        ~Holder() { libdeflate_free_compressor(c); }
    };
    thread_local Holder holder;
    // Made on the thread's first call and freed when the thread exits; a failed allocation leaves
    // null, so the next call tries again.
    if (!holder.c)
        holder.c = libdeflate_alloc_compressor(kCompressionLevel);
    return holder.c;
}

static libdeflate_decompressor* ThreadDecompressor()
{
    struct Holder {
        libdeflate_decompressor* d = nullptr;
        ~Holder() { libdeflate_free_decompressor(d); }
    };
    thread_local Holder holder;
    if (!holder.d)
        holder.d = libdeflate_alloc_decompressor();
    return holder.d;
}

int CompressBlock(const uint8_t* in, size_t n, uint8_t* out, size_t capacity, size_t* out_length)
{
    libdeflate_compressor* c = ThreadCompressor();
    if (!c)
        return 0;
    size_t length = libdeflate_zlib_compress(c, in, n, out, capacity);
    // libdeflate returns 0 when the stream does not fit in capacity.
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
    // Because actual is passed, libdeflate also reports success for short output: 60 bytes for a
    // size of 100 is caught only by this comparison.
    return rc == LIBDEFLATE_SUCCESS && actual == size;
}

#else

int CompressBlock(const uint8_t* in, size_t n, uint8_t* out, size_t capacity, size_t* out_length)
{
    // Room on entry, bytes written on return.
    uLongf length = (uLongf)capacity;
    if (compress2(out, &length, in, (uLong)n, kCompressionLevel) != Z_OK)
        return 0;
    *out_length = length;
    return 1;
}

int InflateBlock(const uint8_t* in, size_t n, uint8_t* out, size_t size)
{
    uLongf length = (uLongf)size;
    // uncompress needs a non-null destination even for an empty result.
    uint8_t dummy;
    int rc = uncompress(size ? out : &dummy, &length, in, (uLong)n);
    return rc == Z_OK && length == size;
}

#endif

uint32_t UpdateAdler32(uint32_t adler, const uint8_t* data, size_t n)
{
#if PAK_HAVE_LIBDEFLATE
    return libdeflate_adler32(adler, data, n);
#else
    uLong sum = adler;
    while (n) {
        // adler32 takes a uInt length, so the input goes in steps of at most 1 GiB, with sum
        // carried between them: 2.5 GiB takes three.
        uInt part = n > (1u << 30) ? (1u << 30) : (uInt)n;
        sum = adler32(sum, data, part);
        data += part;
        n -= part;
    }
    return (uint32_t)sum;
#endif
}
