// Inflating a zlib stream step by step into pieces of output, with its declared size
// enforced as the bytes come; the entry reader (reading/entry_reader) drives it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct InflaterState;

// One stream being inflated. Acceptance is the same as InflateBlock's: the stream is
// valid and complete (its Adler-32 checked), it produces exactly `size` bytes, and bytes
// after its end are ignored.
struct StreamInflater {
    InflaterState* state = nullptr;  // owned; freed by EndStreamInflate
    int64_t size = 0;                // bytes the stream must produce
    int64_t produced = 0;            // bytes produced so far
    int ended = 0;                   // 1 once the stream's end and checksum have been read
    int failed = 0;                  // 1 once the stream proved bad (invalid, too long)
    int damaged = 0;                 // 1 when zlib found the data invalid (not only too long)
    const char* message = nullptr;   // zlib's word on damaged data (a static text), or null
};

// Starts inflating a stream that must produce exactly `size` bytes (size >= 0).
// 1, or 0 when zlib's state cannot be had (no memory).
int BeginStreamInflate(StreamInflater* inflater, int64_t size);

// Inflates from *in (*in_length bytes) into out (capacity > 0 bytes); advances *in and
// *in_length past what it used and sets *out_length to the bytes it wrote. Stops when
// out is full, the input is used up, or the stream has ended. Returns 0 once the stream
// is known to be bad: invalid data, a preset dictionary, or more output than `size`
// (then `failed` is 1 and stays so). Input given after the end is left unused.
int StreamInflateStep(StreamInflater* inflater, const uint8_t** in, size_t* in_length, uint8_t* out,
                      size_t capacity, size_t* out_length);

// 1 when the stream has ended validly with exactly `size` bytes; call it once all input
// has been given (a stream cut short gives 0).
int StreamInflateComplete(const StreamInflater* inflater);

// Why the stream does not give exactly `size` bytes, once it failed or all its input was
// given without its end: "inflates to 240 bytes, not 100", "inflates to more than 262244
// bytes, not 100", "is cut short after 60 of 100 bytes", "its zlib data is damaged
// (incorrect data check)". Empty when the stream is complete.
std::string StreamInflateFault(const StreamInflater* inflater);

// Frees zlib's state; safe on a never-begun or already-ended inflater.
void EndStreamInflate(StreamInflater* inflater);

// Ends the inflater when the scope ends.
struct StreamInflaterHolder {
    StreamInflater* inflater;
    explicit StreamInflaterHolder(StreamInflater* held) : inflater(held) {}
    ~StreamInflaterHolder() { EndStreamInflate(inflater); }
    StreamInflaterHolder(const StreamInflaterHolder&) = delete;
    StreamInflaterHolder& operator=(const StreamInflaterHolder&) = delete;
};
