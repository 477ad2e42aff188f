// Packing a folder into a version-2 PAK archive.
#pragma once
#include <cstdio>

// Packs the folder folder_name (relative to the current directory) into output_path.
// no_compress_text and password may be null. Returns 1 when a complete archive was
// written, else 0; every message goes to the log.
int PackFolder(const char* folder_name, const char* output_path, const char* no_compress_text,
               const char* password);

struct EngineRun;
// Packs as PackFolder does, on the run's own header, table and list (which need not be
// the process's: two runs on two threads do not meet). The run's table must be empty;
// it is released on every path.
int PackFolderRun(EngineRun* run, const char* folder_name, const char* output_path, const char* no_compress_text);
