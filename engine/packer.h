// Packing a folder into a version-2 PAK archive.
#pragma once
#include <cstdio>

// Packs the folder folder_name (relative to the current directory) into output_path.
// no_compress_text and password may be null. Returns 1 when a complete archive was
// written, else 0; every message goes to the log.
int PackFolder(const char* folder_name, const char* output_path, const char* no_compress_text,
               const char* password);

// Appends the data of the table entry at index to the archive (open for writing at its
// end, which is position `archive_position`) and fills the entry's ofs, sz and szc.
// Returns 1 on success, 0 on failure.
int WriteEntryData(int index, FILE* archive, long long archive_position);
