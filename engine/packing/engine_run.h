// The record one pack works on: archive header, entry table, no-compress list and the
// choices it runs with. Every engine call of the pack takes it by pointer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/format/no_compress.h"
#include "engine/format/pak_format.h"
#include "engine/workers/engine_request.h"

struct EngineRun {
    // What the run works on. The window's and the console's runs point these at the
    // process's single instances (PackFolder claims them); any other run, such as a
    // second pack on another thread, points them at storage of its own.
    ArchiveHeader* header;
    EntryTable* table;
    NoCompressList* no_compress;
    // What the front end asked for: threads, password hash, excludes, code-page advice.
    EngineRequest request;
    // Largest archive (and file) the run may write; 0 means what the format holds.
    long long max_archive_bytes;
    // Largest file a pack compresses whole in memory; larger ones are streamed in pieces.
    // 0 means kPackWholeFileBytes (tests lower it to reach streaming with small files).
    long long whole_file_bytes = 0;
    // A pack that keeps the update cache, and may copy unchanged entries from the archive
    // it replaces (entry_reuse.h); null for none.
    struct PackReuse* reuse = nullptr;

    // What the run leaves for its caller: when a pack's finished archive could not replace
    // the output because another program held the output open, the absolute path under
    // which it was kept beside it; empty otherwise.
    std::string kept_archive;
    // 1 when the pack failed because another program held the output open.
    int output_held = 0;
    // How many files and folders each of the request's exclude patterns left out (empty
    // until the scan ran).
    std::vector<int> exclude_hits;
};

// The front ends' run: the process's header, table and list, with a request that asks for
// nothing but reports to the process's sink (the caller sets its own). The caller has
// claimed the table.
EngineRun ProcessRun();

// A run over storage of its own (the holder must outlive the run's use).
struct OwnRunStorage {
    ArchiveHeader header;
    EntryTable table;
    NoCompressList no_compress;
};
void InitOwnRun(EngineRun* run, OwnRunStorage* storage);

// The worker count and archive limit the run's choices come to on this machine.
int RunThreadCount(const EngineRun* run);
long long RunMaxArchiveBytes(const EngineRun* run);
long long RunWholeFileBytes(const EngineRun* run);
// The level the run compresses at: the request's, or kCompressionLevel when the request
// names none that libdeflate has.
int RunCompressionLevel(const EngineRun* run);
