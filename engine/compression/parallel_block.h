// A large buffer held whole, compressed as one zlib stream of pieces that libdeflate
// compresses independently on several threads at once. Compressed whole, one such buffer
// is the longest single piece of work a pack has (a 16 MiB font takes one core about a
// quarter of a second at level 6); in pieces every worker shares it.
#pragma once
#include <cstddef>
#include <cstdint>

// Input bytes per piece. A piece starts with no history (libdeflate takes no preset
// dictionary), which costs a few hundred bytes per MiB on text; at this size a 16 MiB
// file still gives 16 pieces to share out. The bytes of a stream depend on it: archives
// always use this value.
const size_t kParallelPieceBytes = 1 << 20;
// Files larger than this, held whole, are compressed in pieces; smaller ones in one call.
const size_t kParallelBlockMinBytes = 4 << 20;

// Room CompressParallelBlock needs for n input bytes.
size_t ParallelBlockBound(size_t n);

// Compresses n bytes as one zlib stream at level (1 to 12): the pieces (kParallelPieceBytes
// each, the last one shorter) are compressed as raw DEFLATE with libdeflate on up to
// `threads` threads (1: on the calling thread), each one but the last turned into a
// non-final run of blocks that ends on a byte boundary (an empty stored block), behind
// libdeflate's own zlib header for the level, followed by the Adler-32 of the whole input.
// The bytes depend only on the input and the level, never on the threads. out has room
// for capacity bytes (ParallelBlockBound(n) always suffices). 1 and *out_length, or 0
// (no memory, or out too small).
int CompressParallelBlock(int level, const uint8_t* in, size_t n, int threads, uint8_t* out, size_t capacity,
                          size_t* out_length);

// Makes a raw DEFLATE stream of `length` bytes non-final: clears the final-block bit of its
// last block and ends it with an empty stored block, so that another stream may follow it
// byte-aligned. Needs room for 5 more bytes at data + length. 1 and *new_length, or 0 when
// the data is not one complete DEFLATE stream (or zlib has no memory).
int OpenDeflateEnd(uint8_t* data, size_t length, size_t* new_length);
