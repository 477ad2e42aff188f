// Whole-buffer zlib-stream compression and inflation, with libdeflate on every platform
// (its streams are valid zlib streams; any of them inflates with zlib). A large held file
// is compressed in libdeflate pieces on several threads (parallel_block.h); the pieces of a
// file too large to hold are compressed with zlib instead (chunked_deflate.h): they need a
// preset dictionary and sync flushes.
#pragma once
#include <cstddef>
#include <cstdint>

// The level entries and the FAT are compressed at unless a pack asks for another (the
// window always uses it), and the levels a pack may ask for: libdeflate's, where 10 to 12
// search longer than zlib's best. Files compressed in pieces use zlib's level nearest to
// it (StreamLevelFor in chunked_deflate.h).
const int kCompressionLevel = 6;
const int kMinCompressionLevel = 1;
const int kMaxCompressionLevel = 12;

// Room that CompressBlock needs for n input bytes: n + n / 1000 + 32.
size_t CompressBound(size_t n);
// Compresses at the default level (6) into out (capacity bytes). 1 and *out_length, or 0.
int CompressBlock(const uint8_t* in, size_t n, uint8_t* out, size_t capacity, size_t* out_length);
// The same at level (kMinCompressionLevel to kMaxCompressionLevel; 0 fails any other).
int CompressBlockAtLevel(int level, const uint8_t* in, size_t n, uint8_t* out, size_t capacity,
                         size_t* out_length);
// Raw DEFLATE (no zlib wrapper) of n bytes at level, with the same compressor: 1 and
// *out_length, or 0. RawCompressBound is the room it needs for n bytes.
int CompressRawAtLevel(int level, const uint8_t* in, size_t n, uint8_t* out, size_t capacity, size_t* out_length);
size_t RawCompressBound(size_t n);
// The two bytes CompressBlockAtLevel starts its streams with at level. 1, or 0 for a level
// it does not take.
int ZlibHeaderAtLevel(int level, uint8_t header[2]);
// Inflates a zlib stream into exactly `size` bytes. 1 only when the stream is valid,
// complete and produces exactly size bytes.
int InflateBlock(const uint8_t* in, size_t n, uint8_t* out, size_t size);
// Adds n bytes to an Adler-32 sum (start from 1).
uint32_t UpdateAdler32(uint32_t adler, const uint8_t* data, size_t n);
// Adds n bytes to a CRC-32 (the zlib and gzip one; start from 0).
uint32_t UpdateCrc32(uint32_t crc, const uint8_t* data, size_t n);
