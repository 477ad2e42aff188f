// Reading one entry's bytes out of an open archive, for front ends that show or compare entries.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/pak_format.h"

// Reads the data of entry (a record of the archive's loaded index) from archive, whose
// length is archive_length, into *data, inflated when the entry is compressed. 1 on
// success; 0 when the data lies outside the archive, cannot be read, or does not inflate
// to exactly sz bytes, with the reason in *reason (a static text).
int ReadEntryBytes(FILE* archive, long long archive_length, const Entry* entry, std::vector<uint8_t>* data,
                   const char** reason);
