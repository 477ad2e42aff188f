// zlib's inflate driven piece by piece, with the declared size enforced as the bytes come.
#include "engine/compression/stream_inflate.h"

#include <zlib.h>

#include <climits>
#include <cstring>
#include <new>

// Drives zlib's inflate one buffer at a time and holds the output to a size declared up front.
// BeginStreamInflate makes the zlib state, StreamInflateStep runs until the input is gone or the
// stream has ended, and EndStreamInflate frees the state. StreamInflateComplete and
// StreamInflateFault judge by the flags and byte count the steps leave behind and by the state
// pointer, so ask them before EndStreamInflate.
struct InflaterState {
    z_stream stream;
};

int BeginStreamInflate(StreamInflater* inflater, int64_t size)
{
    *inflater = StreamInflater{};
    inflater->size = size;
    InflaterState* state = new (std::nothrow) InflaterState;
    if (!state)
        return 0;
    // inflateInit reads the allocator fields: null ones select zlib's own allocation.
    memset(&state->stream, 0, sizeof state->stream);
    if (inflateInit(&state->stream) != Z_OK) {
        delete state;
        return 0;
    }
    inflater->state = state;
    if (size < 0)
        inflater->failed = 1;
    return 1;
}

int StreamInflateStep(StreamInflater* inflater, const uint8_t** in, size_t* in_length, uint8_t* out,
                      size_t capacity, size_t* out_length)
{
    *out_length = 0;
    if (inflater->failed || !inflater->state)
        return 0;
    // Success without taking input: a caller looping on *in_length alone would never finish when
    // bytes follow the stream.
    if (inflater->ended)
        return 1;
    z_stream* stream = &inflater->state->stream;
    // zlib counts in uInt, so a longer buffer is offered in part; *in advances only by what was
    // used, and the next call offers the rest.
    uInt in_part = *in_length > UINT_MAX ? UINT_MAX : (uInt)*in_length;
    uInt out_part = capacity > UINT_MAX ? UINT_MAX : (uInt)capacity;
    stream->next_in = const_cast<Bytef*>(*in);
    stream->avail_in = in_part;
    stream->next_out = out;
    stream->avail_out = out_part;
    int rc = inflate(stream, Z_NO_FLUSH);
    size_t used = in_part - stream->avail_in;
    *in += used;
    *in_length -= used;
    *out_length = out_part - stream->avail_out;
    inflater->produced += (int64_t)*out_length;
    // Z_BUF_ERROR only says that no progress was possible with what was given.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
        inflater->failed = 1;
        inflater->damaged = 1;
        inflater->message = rc == Z_NEED_DICT ? "it needs a preset dictionary"
                            : rc == Z_MEM_ERROR ? "out of memory"
                                                : stream->msg;
    }
    // The check follows the write: with size 100 and a capacity of 4096, one step can produce 4096
    // bytes before it fails.
    if (inflater->produced > inflater->size)
        inflater->failed = 1;
    if (rc == Z_STREAM_END) {
        inflater->ended = 1;
        if (inflater->produced != inflater->size)
            inflater->failed = 1;
    }
    return !inflater->failed;
}

int StreamInflateComplete(const StreamInflater* inflater)
{
    return inflater->state && inflater->ended && !inflater->failed && inflater->produced == inflater->size;
}

std::string StreamInflateFault(const StreamInflater* inflater)
{
    if (StreamInflateComplete(inflater))
        return std::string();
    if (!inflater->state && !inflater->failed)
        return "out of memory";
    std::string size = std::to_string((long long)inflater->size);
    std::string produced = std::to_string((long long)inflater->produced);
    if (inflater->damaged)
        return std::string("its zlib data is damaged") +
               (inflater->message ? std::string(" (") + inflater->message + ")" : std::string());
    // After the end the total is exact (60 for a declared 100); a stream stopped for length has
    // only a lower bound, hence the other wording below.
    if (inflater->ended)
        return "inflates to " + produced + " bytes, not " + size;
    if (inflater->produced > inflater->size)
        return "inflates to more than " + produced + " bytes, not " + size;
    return "is cut short after " + produced + " of " + size + " bytes";
}

void EndStreamInflate(StreamInflater* inflater)
{
    if (!inflater->state)
        return;
    inflateEnd(&inflater->state->stream);
    delete inflater->state;
    inflater->state = nullptr;
}
