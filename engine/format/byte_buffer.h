// The one holder of a malloc'ed byte buffer: a FAT image, a file held whole, a zlib stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Owns bytes (null when empty or when there was no memory) and frees them when it goes out
// of scope, is reset, or hands them on by a move.
struct ByteBuffer {
    uint8_t* bytes = nullptr;
    ByteBuffer() = default;
    // n bytes (at least 1, so that an empty FAT still has a buffer); null when out of memory.
    explicit ByteBuffer(size_t n) : bytes((uint8_t*)malloc(n ? n : 1)) {}
    ~ByteBuffer() { free(bytes); }
    ByteBuffer(ByteBuffer&& other) noexcept : bytes(other.bytes) { other.bytes = nullptr; }
    ByteBuffer& operator=(ByteBuffer&& other) noexcept
    {
        if (this != &other) {
            free(bytes);
            bytes = other.bytes;
            other.bytes = nullptr;
        }
        return *this;
    }
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    // Frees what it holds and holds nothing.
    void Reset()
    {
        free(bytes);
        bytes = nullptr;
    }
};
