// Loading an archive's index without extracting, and checking every entry as an unpack
// would write it.
#include "engine/archive_check.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "engine/archive_index.h"
#include "engine/file_replace.h"
#include "engine/file_system.h"
#include "engine/pak_format.h"
#include "engine/stream_inflate.h"
#include "engine/unpack_paths.h"
#include "engine/unpacker.h"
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

// Why a compressed entry's stream does not give its file, or null when it does. The
// stream is inflated through fixed buffers, as an unpack does, and its bytes dropped.
static const char* CheckStream(const Entry* entry, FILE* archive)
{
    StreamSource source = {archive, entry->ofs};
    StreamInflateJob job = {entry->szc, entry->sz, ReadStreamPiece, nullptr, &source};
    switch (InflateStreamed(&job)) {
    case kStreamInflateDone:
        return nullptr;
    case kStreamInflateBadStream:
        return "does not inflate to its size";
    default:
        return "data cannot be read";
    }
}

// Entries that share one stream (a packer may store equal files once) are checked once:
// the verdict depends only on these fields.
typedef std::tuple<int32_t, int32_t, int32_t, uint32_t> StreamKey;

// Why an entry's data is bad, or null when it is sound; the unpacker's own rules.
static const char* CheckEntryData(const Entry* entry, FILE* archive, long long archive_length,
                                  std::map<StreamKey, const char*>* checked)
{
    const char* fault = EntryDataFault(entry, archive_length);
    if (fault || entry->sz == 0 || !(entry->flags & 1))
        return fault;
    StreamKey key(entry->ofs, entry->szc, entry->sz, entry->flags & 1);
    auto found = checked->find(key);
    if (found != checked->end())
        return found->second;
    const char* verdict = CheckStream(entry, archive);
    (*checked)[key] = verdict;
    return verdict;
}

// Why an unpack would refuse the entry's name, or null. hosts[i] is emptied for a name
// that is refused, so that it takes no part in the clash check.
static const char* CheckEntryName(const Entry* entry, std::string* host)
{
    if (!NameIsSafe(entry->name))
        return "unsafe name";
    if (!EntryHostPath(entry->name, host, 0))
        return "name cannot be converted to a host name";
    if (!NameIsSafe(host->c_str())) {
        host->clear();
        return "unsafe name";
    }
    if (EntryPathFault(entry, *host)) {
        host->clear();
        return "name is a folder, not a file";
    }
    return nullptr;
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
    std::vector<const char*> name_faults(count, nullptr);
    std::vector<std::string> hosts(count);
    for (size_t i = 0; i < count; i++)
        name_faults[i] = CheckEntryName(&table->entries[i], &hosts[i]);
    std::vector<char> clashes;
    FindFileFolderClashes(hosts, &clashes);

    LogAppend("\r\n");
    ProgressBegin((unsigned)table->count);
    int errors = 0;
    std::map<StreamKey, const char*> checked;
    for (size_t i = 0; i < count; i++) {
        const Entry* entry = &table->entries[i];
        LogAppend(entry->name);
        LogAppend("  .....  ");
        const char* verdict = name_faults[i];
        if (!verdict && clashes[i])
            verdict = "a file and a folder share this name";
        if (!verdict)
            verdict = CheckEntryData(entry, own.archive, own.index.length, &checked);
        if (verdict) {
            errors++;
            LogAppend("BAD: ");
            LogAppend(verdict);
            LogAppend("\r\n");
        } else {
            LogAppend("ok\r\n");
        }
        ProgressStep();
    }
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
