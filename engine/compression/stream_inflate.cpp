// zlib's inflate driven piece by piece, with the declared size enforced as the bytes come.
#include "engine/compression/stream_inflate.h"

#include <zlib.h>

#include <climits>
#include <cstring>
#include <memory>
#include <new>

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
    if (inflater->ended)
        return 1;
    z_stream* stream = &inflater->state->stream;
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

// How far past its size a stream is inflated at most (besides its size again), to tell
// how long it is.
const int64_t kInflateSlackBytes = 4096;

// Inflates one piece of input to the end of its use, handing every piece of output on.
static StreamInflateResult InflatePiece(const StreamInflateJob* job, StreamInflater* inflater, const uint8_t* in,
                                        size_t in_length, uint8_t* out)
{
    for (;;) {
        size_t got = 0;
        // A stream that runs past its size is inflated a little further, so that its reason
        // can often say how far, but no more than about its size again: a damaged entry
        // costs at most what a sound one of that size would.
        int64_t room = 2 * inflater->size + kInflateSlackBytes - inflater->produced;
        size_t capacity = room < (int64_t)kInflateOutputBytes ? (size_t)(room > 1 ? room : 1) : kInflateOutputBytes;
        if (!StreamInflateStep(inflater, &in, &in_length, out, capacity, &got))
            return kStreamInflateBadStream;
        if (got && job->write && !job->write(job->context, out, got))
            return kStreamInflateWriteFailed;
        // A full output piece may leave more output pending even when the input is used up.
        if (inflater->ended || (in_length == 0 && got < capacity))
            return kStreamInflateDone;
    }
}

static StreamInflateResult InflateAll(const StreamInflateJob* job, StreamInflater* inflater)
{
    std::unique_ptr<uint8_t[]> in(new (std::nothrow) uint8_t[kInflateInputBytes]);
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[kInflateOutputBytes]);
    if (!in || !out || !BeginStreamInflate(inflater, job->size))
        return kStreamInflateNoMemory;
    int64_t left = job->compressed_size;
    while (left > 0) {
        size_t part = left < (int64_t)kInflateInputBytes ? (size_t)left : kInflateInputBytes;
        if (!job->read(job->context, in.get(), part))
            return kStreamInflateReadFailed;
        left -= (int64_t)part;
        StreamInflateResult result = InflatePiece(job, inflater, in.get(), part, out.get());
        if (result != kStreamInflateDone)
            return result;
    }
    return StreamInflateComplete(inflater) ? kStreamInflateDone : kStreamInflateBadStream;
}

StreamInflateResult InflateStreamed(const StreamInflateJob* job, std::string* fault)
{
    StreamInflater inflater;
    StreamInflaterHolder hold(&inflater);
    StreamInflateResult result = InflateAll(job, &inflater);
    if (result == kStreamInflateBadStream && fault)
        *fault = StreamInflateFault(&inflater);
    return result;
}

// A stream held in memory, read as InflateStreamed reads an archive.
struct HeldStream {
    const uint8_t* data;
};

static int ReadHeldPiece(void* context, uint8_t* data, size_t n)
{
    HeldStream* held = static_cast<HeldStream*>(context);
    memcpy(data, held->data, n);
    held->data += n;
    return 1;
}

std::string InflateFault(const uint8_t* in, size_t n, int64_t size)
{
    // The same pieces as a streamed read of the archive, so the reason is the same too.
    HeldStream held = {in};
    StreamInflateJob job = {(int64_t)n, size, ReadHeldPiece, nullptr, &held};
    std::string fault;
    StreamInflateResult result = InflateStreamed(&job, &fault);
    if (result == kStreamInflateNoMemory)
        return "out of memory";
    return fault;
}
