// Fuzz target: a small folder tree described by the input, packed, verified and unpacked.
#include <cstdint>

#include "fuzz/fuzz_scratch.h"
#include "fuzz/roundtrip_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzCheck(CheckRoundTrip(data, size, FuzzScratchFolder()));
    return 0;
}
