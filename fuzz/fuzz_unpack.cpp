// Fuzz target: a whole unpack and verify of arbitrary bytes into a scratch folder.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_scratch.h"
#include "fuzz/reference_index.h"
#include "fuzz/unpack_check.h"

// Archives of more records than this only repeat what smaller ones show, at the cost of
// thousands of files per run; the index target covers large FATs.
const size_t kMaxRecords = 64;
const long long kMaxOutputBytes = 16ll << 20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string archive((const char*)data, size);
    ReferenceIndex index = ReadReferenceIndex(archive);
    if (!SmallEnoughToUnpack(index, kMaxRecords, kMaxOutputBytes))
        return 0;
    // The last byte sends a quarter of the inputs through two worker threads (threads cost
    // a run several times what the rest does).
    int threads = size && (data[size - 1] & 3) == 3 ? 2 : 1;
    const std::string& work = FuzzScratchFolder();
    FuzzCheck(CheckUnpack(archive, work, threads));
    FuzzCheck(CheckVerify(archive, work));
    return 0;
}
