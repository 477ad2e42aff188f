// The scan that fills the entry table with every file below the folder to pack.
#pragma once

// Prepares the entry table for a scan (room for 1024 entries) and scans root_path, the
// packed folder's name followed by a backslash, relative to the current directory.
// Returns 0 when memory ran out (the scan then stops), else 1; the caller learns how
// many files were found from the table's count.
int CollectEntries(const char* root_path);

// Appends an entry for every qualifying file below the folder, depth first. folder_path
// is the archive form (backslashes, ends in one); host_path is the same folder as the
// host spells it (ends in the host separator). Returns 0 when memory ran out.
int ScanFolder(const char* folder_path, const char* host_path);
