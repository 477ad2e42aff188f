// Fuzz target: the header and FAT reading on arbitrary bytes, held to an independent reading.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/format/pak_format.h"
#include "engine/unpacking/unpacker.h"
#include "fuzz/fuzz_scratch.h"
#include "fuzz/reference_index.h"
#include "report/report.h"

// Claims the process's entry table, reads the archive through the engine and returns the first
// difference from the reference reading, or an empty string when they agree. Returns before the
// release at the end leave the table to the caller.
static std::string CompareIndex(const std::string& bytes, FILE* archive)
{
    ReferenceIndex index = ReadReferenceIndex(bytes);
    if (!ClaimEntryTable("BUG#2\r\n", ProcessSink()))
        return "the entry table was left in use";
    int version = ReadHeader(archive);
    // Only an unknown header must give 0; when the reference fails later, in the FAT, the version
    // is still expected here.
    if (version != (index.outcome == IndexOutcome::kUnknownHeader ? 0 : index.version))
        return "ReadHeader returned " + std::to_string(version);
    if (!version)
        return "";
    int loaded = LoadFat(archive);
    if (loaded != (index.outcome == IndexOutcome::kLoaded ? 1 : 0))
        return "LoadFat returned " + std::to_string(loaded);
    if (!loaded)
        return g_entry_table.entries ? "a failed LoadFat left the table with storage" : "";
    std::string problem;
    if ((size_t)g_entry_table.count != index.records.size())
        problem = "LoadFat parsed " + std::to_string(g_entry_table.count) + " records";
    // A count mismatch has already filled problem, so the loop never indexes past the table's
    // records.
    for (size_t i = 0; problem.empty() && i < index.records.size(); i++) {
        const Entry& e = g_entry_table.entries[i];
        const ReferenceRecord& r = index.records[i];
        if (e.flags != r.flags || e.ofs != r.ofs || e.szc != r.szc || e.sz != r.sz || r.name != e.name)
            problem = "record " + std::to_string(i) + " differs";
        else if ((NameIsSafe(e.name) != 0) != ReferenceNameIsSafe(r.name))
            problem = "NameIsSafe differs on '" + r.name + "'";
    }
    ReleaseEntryTable();
    return problem;
}

// The input as an open file. A memory file keeps this target free of file-system work;
// fmemopen will not do, as its streams do not report their length the way files do.
static FILE* OpenInput(const uint8_t* data, size_t size)
{
    // One memory file serves every run; cutting it to 0 first keeps a shorter input from ending in
    // the tail of a longer one.
    static int memory_file = memfd_create("pak-index", 0);
    if (memory_file < 0 || ftruncate(memory_file, 0) != 0 ||
        (size && pwrite(memory_file, data, size, 0) != (ssize_t)size)) {
        perror("memory file");
        abort();
    }
    // fclose closes just this duplicate, but it shares its file offset with the original, which
    // the last run's reads moved; hence the seek to 0.
    int descriptor = dup(memory_file);
    lseek(descriptor, 0, SEEK_SET);
    return fdopen(descriptor, "rb");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes((const char*)data, size);
    FILE* archive = OpenInput(data, size);
    if (!archive) {
        perror("fdopen");
        abort();
    }
    std::string problem = CompareIndex(bytes, archive);
    fclose(archive);
    // Covers CompareIndex's early returns, so the next input can claim the table; after a full
    // comparison it is a second release.
    ReleaseEntryTable();
    FuzzCheck(problem);
    return 0;
}
