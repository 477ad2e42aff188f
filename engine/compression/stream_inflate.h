// Inflating a zlib stream piece by piece into pieces of output, so that unpacking and
// verifying an entry need the same memory whatever its size.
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

// The same for a whole stream held in memory (for a reader that inflated it in one call
// and learned only that it failed): inflated again through a small buffer, dropped.
std::string InflateFault(const uint8_t* in, size_t n, int64_t size);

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

// A whole entry inflated through fixed buffers: read gives compressed bytes, write takes
// the inflated ones (null for a check that keeps nothing, as verify does).
struct StreamInflateJob {
    int64_t compressed_size;  // bytes to read from the source in all
    int64_t size;             // bytes the stream must produce
    // Fills data with the next n compressed bytes; 1 on success.
    int (*read)(void* context, uint8_t* data, size_t n);
    // Takes the next n inflated bytes; 1 to go on, 0 to stop. May be null.
    int (*write)(void* context, const uint8_t* data, size_t n);
    void* context;
};

// Buffer sizes of InflateStreamed: what it holds besides zlib's own ~45 KB.
const size_t kInflateInputBytes = 256 * 1024;
const size_t kInflateOutputBytes = 256 * 1024;

enum StreamInflateResult {
    kStreamInflateDone = 1,         // valid, complete, exactly size bytes
    kStreamInflateBadStream = 2,    // invalid, cut short, or more or fewer bytes than size
    kStreamInflateReadFailed = 3,   // read returned 0
    kStreamInflateWriteFailed = 4,  // write returned 0
    kStreamInflateNoMemory = 5,
};

// Reads all compressed_size bytes in pieces and inflates them. Once the stream proves
// bad, reading stops at once. Bytes after the stream's end are read (the source is
// consumed whole) and ignored. For kStreamInflateBadStream, *fault (when not null)
// receives StreamInflateFault's reason.
StreamInflateResult InflateStreamed(const StreamInflateJob* job, std::string* fault = nullptr);
