// Reading one entry's stored bytes from an archive and inflating them when they are compressed.
#include "engine/entry_reader.h"

#include "engine/deflate_codec.h"
#include "engine/file_system.h"
#include "engine/unpacker.h"

// Checks the entry's position and sizes against the archive before allocating or reading, then
// reads its szc stored bytes and either hands them over as they are or inflates them into a buffer
// of sz bytes.
int ReadEntryBytes(FILE* archive, long long archive_length, const Entry* entry, std::vector<uint8_t>* data,
                   const char** reason)
{
    data->clear();
    if (entry->sz == 0)
        return 1;
    // The sum is taken in long long, so a large offset plus a large size cannot wrap and slip
    // under archive_length.
    if (entry->ofs < 0 || entry->szc <= 0 || entry->sz < 0 || (long long)entry->ofs + entry->szc > archive_length) {
        *reason = "its data lies outside the archive";
        return 0;
    }
    int compressed = (entry->flags & 1) != 0;
    // Refuses an impossible sz before the resize below reserves that much memory.
    if (compressed && entry->sz > MaxInflatedSize(entry->szc)) {
        *reason = "its data does not inflate to its size";
        return 0;
    }
    std::vector<uint8_t> stored((size_t)entry->szc);
    if (!SeekTo(archive, entry->ofs) || ReadBytes(archive, stored.data(), stored.size()) != stored.size()) {
        *reason = "its data cannot be read";
        return 0;
    }
    if (!compressed) {
        data->swap(stored);
        return 1;
    }
    data->resize((size_t)entry->sz);
    if (!InflateBlock(stored.data(), stored.size(), data->data(), data->size())) {
        data->clear();
        *reason = "its data does not inflate to its size";
        return 0;
    }
    return 1;
}
