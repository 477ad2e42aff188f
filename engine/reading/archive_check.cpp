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
#include "engine/platform/file_system.h"
#include "engine/format/pak_format.h"
#include "engine/reading/entry_check.h"
#include "engine/reading/unpack_paths.h"
#include "report/report.h"

// Entries that share one stream (a packer may store equal files once) are checked once:
// the verdict depends only on these fields.
typedef std::tuple<int32_t, int32_t, int32_t, uint32_t> StreamKey;

// Why an entry's data is bad, or "" when it is sound: the one entry check, its bytes
// dropped. The name is judged by the caller, for the file-and-folder clash check too.
static std::string CheckEntryData(const Entry* entry, FILE* archive, long long archive_length,
                                  std::map<StreamKey, std::string>* checked)
{
    StreamKey key(entry->ofs, entry->szc, entry->sz, entry->flags & kFlagCompressed);
    auto found = checked->find(key);
    if (found != checked->end())
        return found->second;
    EntryCheck check = {archive, archive_length, entry, 0, nullptr, nullptr};
    std::string reason;
    EntryFault fault = CheckEntry(&check, &reason);
    std::string verdict = EntryFaultText(fault, reason);
    // Only a stream's verdict costs a read worth keeping.
    if (EntryIsCompressed(entry) && entry->sz > 0)
        (*checked)[key] = verdict;
    return verdict;
}

int VerifyArchive(const char* archive_path, const char* password, const ReportSink* sink)
{
    int32_t hash = PasswordHash(password);
    return VerifyArchiveWithHash(archive_path, password ? &hash : nullptr, sink);
}

static int VerifyLoaded(const char* archive_path, const int32_t* password_hash, const ReportSink* sink)
{
    OwnArchiveIndex own;
    if (!LoadOwnIndex(archive_path, &own, sink))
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

    LogAppend(sink, "\r\n");
    ProgressBegin(sink, (unsigned)table->count);
    long long total_bytes = 0;
    for (size_t i = 0; i < count; i++)
        total_bytes += table->entries[i].sz;
    ProgressBytesBegin(sink, total_bytes);
    int errors = 0;
    int32_t stored_checked = 0;  // sound stored entries with data: no checksum vouches for them
    std::map<StreamKey, std::string> checked;
    for (size_t i = 0; i < count; i++) {
        const Entry* entry = &table->entries[i];
        LogAppend(sink, entry->name);
        LogAppend(sink, "  .....  ");
        std::string verdict = name_faults[i] ? name_faults[i] : "";
        if (verdict.empty() && clashes[i])
            verdict = "a file and a folder share this name";
        if (verdict.empty())
            verdict = CheckEntryData(entry, own.archive, own.index.length, &checked);
        if (!verdict.empty()) {
            errors++;
            LogAppend(sink, "BAD: ");
            LogAppend(sink, verdict.c_str());
            LogAppend(sink, "\r\n");
        } else {
            LogAppend(sink, "ok\r\n");
            if (!EntryIsCompressed(entry) && entry->sz != 0)
                stored_checked++;
        }
        ProgressBytesStep(sink, entry->sz);
        ProgressStep(sink);
    }
    // A compressed entry's stream carries a checksum that the inflation checked; the format
    // keeps none for a stored entry, so "ok" there says less, and the log says so.
    if (stored_checked)
        LogFormat(sink, "\r\nstored entries checked for bounds and size only (the format keeps no checksum for them): "
                  "%i\r\n",
                  stored_checked);
    if (password_hash) {
        if (own.header.version == 2 &&
            ProtectionWordFromHash(&own.header, *password_hash) == own.header.protection_word) {
            LogAppend(sink, "\r\nprotection word: ok\r\n");
        } else {
            errors++;
            LogAppend(sink, "\r\nERROR: the password does not match the protection word.\r\n");
        }
    }
    if (errors) {
        LogFormat(sink, "\r\n%i errors found!\r\n", errors);
        return 0;
    }
    LogAppend(sink, "\r\nVerify successful!\r\n");
    return 1;
}

int VerifyArchiveWithHash(const char* archive_path, const int32_t* password_hash, const ReportSink* sink)
{
    // The checks' own tables grow with the entry count: memory that runs out ends the
    // verify with a line of its own instead of an abort.
    try {
        return VerifyLoaded(archive_path, password_hash, sink);
    } catch (const std::bad_alloc&) {
        LogAppend(sink, "ERROR: out of memory.\r\n");
        return 0;
    }
}
