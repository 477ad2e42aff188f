// Loading an archive's index without extracting, and checking every entry as an unpack
// would write it.
#include "engine/reading/archive_check.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "engine/reading/archive_index.h"
#include "engine/platform/file_replace.h"
#include "engine/platform/file_system.h"
#include "engine/format/pak_format.h"
#include "engine/compression/stream_inflate.h"
#include "engine/unpacking/unpack_paths.h"
#include "engine/unpacking/unpacker.h"
#include "report/report.h"

// The archive bytes of one entry's stream, read in pieces.
struct StreamSource {
    FILE* archive;
    int64_t position;
};

static int ReadStreamPiece(void* context, uint8_t* data, size_t n)
{
    StreamSource* source = static_cast<StreamSource*>(context);
    if (ReadAt(source->archive, source->position, data, n) != n)
        return 0;
    source->position += (int64_t)n;
    return 1;
}

// Why a compressed entry's stream does not give its file, or "" when it does. The
// stream is inflated through fixed buffers, as an unpack does, and its bytes dropped.
static std::string CheckStream(const Entry* entry, FILE* archive)
{
    StreamSource source = {archive, entry->ofs};
    StreamInflateJob job = {entry->szc, entry->sz, ReadStreamPiece, nullptr, &source};
    std::string fault;
    switch (InflateStreamed(&job, &fault)) {
    case kStreamInflateDone:
        return std::string();
    case kStreamInflateBadStream:
        return fault;
    case kStreamInflateNoMemory:
        return "out of memory";
    default:
        return "data cannot be read: " + LastSystemError();
    }
}

// Entries that share one stream (a packer may store equal files once) are checked once:
// the verdict depends only on these fields.
typedef std::tuple<int32_t, int32_t, int32_t, uint32_t> StreamKey;

// Why an entry's data is bad, or "" when it is sound; the unpacker's own rules and
// reasons.
static std::string CheckEntryData(const Entry* entry, FILE* archive, long long archive_length,
                                  std::map<StreamKey, std::string>* checked)
{
    const char* fault = EntryDataFault(entry, archive_length);
    if (fault)
        return fault;
    if (entry->sz == 0 || !(entry->flags & 1))
        return std::string();
    StreamKey key(entry->ofs, entry->szc, entry->sz, entry->flags & 1);
    auto found = checked->find(key);
    if (found != checked->end())
        return found->second;
    std::string verdict = CheckStream(entry, archive);
    (*checked)[key] = verdict;
    return verdict;
}

int VerifyArchive(const char* archive_path, const char* password)
{
    int32_t hash = PasswordHash(password);
    return VerifyArchiveWithHash(archive_path, password ? &hash : nullptr);
}

static int VerifyLoaded(const char* archive_path, const int32_t* password_hash)
{
    OwnArchiveIndex own;
    if (!LoadOwnIndex(archive_path, &own))
        return 0;
    const EntryTable* table = &own.table;
    size_t count = (size_t)table->count;
    // A name that is refused takes no part in the clash check: its host path stays empty.
    std::vector<const char*> name_faults(count, nullptr);
    std::vector<std::string> hosts(count);
    for (size_t i = 0; i < count; i++)
        name_faults[i] = EntryNameFault(&table->entries[i], &hosts[i], 0, nullptr);
    std::vector<char> clashes;
    FindFileFolderClashes(hosts, &clashes);

    LogAppend("\r\n");
    ProgressBegin((unsigned)table->count);
    long long total_bytes = 0;
    for (size_t i = 0; i < count; i++)
        total_bytes += table->entries[i].sz;
    ProgressBytesBegin(total_bytes);
    int errors = 0;
    int32_t stored_checked = 0;  // sound stored entries with data: no checksum vouches for them
    std::map<StreamKey, std::string> checked;
    for (size_t i = 0; i < count; i++) {
        const Entry* entry = &table->entries[i];
        LogAppend(entry->name);
        LogAppend("  .....  ");
        std::string verdict = name_faults[i] ? name_faults[i] : "";
        if (verdict.empty() && clashes[i])
            verdict = "a file and a folder share this name";
        if (verdict.empty())
            verdict = CheckEntryData(entry, own.archive, own.index.length, &checked);
        if (!verdict.empty()) {
            errors++;
            LogAppend("BAD: ");
            LogAppend(verdict.c_str());
            LogAppend("\r\n");
        } else {
            LogAppend("ok\r\n");
            if (!EntryIsCompressed(entry) && entry->sz != 0)
                stored_checked++;
        }
        ProgressBytesStep(entry->sz);
        ProgressStep();
    }
    // A compressed entry's stream carries a checksum that the inflation checked; the format
    // keeps none for a stored entry, so "ok" there says less, and the log says so.
    if (stored_checked)
        LogFormat("\r\nstored entries checked for bounds and size only (the format keeps no checksum for them): "
                  "%i\r\n",
                  stored_checked);
    if (password_hash) {
        if (own.header.version == 2 &&
            ProtectionWordFromHash(&own.header, *password_hash) == own.header.protection_word) {
            LogAppend("\r\nprotection word: ok\r\n");
        } else {
            errors++;
            LogAppend("\r\nERROR: the password does not match the protection word.\r\n");
        }
    }
    if (errors) {
        LogFormat("\r\n%i errors found!\r\n", errors);
        return 0;
    }
    LogAppend("\r\nVerify successful!\r\n");
    return 1;
}

int VerifyArchiveWithHash(const char* archive_path, const int32_t* password_hash)
{
    // The checks' own tables grow with the entry count: memory that runs out ends the
    // verify with a line of its own instead of an abort.
    try {
        return VerifyLoaded(archive_path, password_hash);
    } catch (const std::bad_alloc&) {
        LogAppend("ERROR: out of memory.\r\n");
        return 0;
    }
}
