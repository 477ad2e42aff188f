// Packing a folder into a version-2 PAK archive.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Largest file compressed whole in memory, in one call on one worker (with libdeflate:
// about twice as fast as zlib, more on data that does not compress, which keeps packing a
// game's tree fast). A larger file is streamed through
// fixed buffers as one zlib stream of pieces compressed on every worker, so memory does
// not grow with it: a whole file holds at most twice this much.
const int64_t kPackWholeFileBytes = 16 << 20;

// Packs the folder folder_name (relative to the current directory) into output_path: the
// window's pack, on the process's header, table and list, reporting to the process's sink.
// no_compress_text and password may be null. Returns 1 when a complete archive was
// written, else 0; every message goes to the log. *kept_archive (when not null) receives the absolute path
// of the finished archive that was kept beside the output because another program held
// the output open, so it could not be replaced (the pack then returned 0); empty after any
// other outcome. *output_held (when not null) receives 1 when the pack failed because
// another program (a running game) held the output open, so the archive could not be
// created or replace it.
int PackFolder(const char* folder_name, const char* output_path, const char* no_compress_text,
               const char* password, std::string* kept_archive = nullptr, int* output_held = nullptr);

struct EngineRequest;
// Packs as PackFolder does, with a front end's request: its threads, password hash,
// excludes, code-page advice and sink. *exclude_hits (when not null) receives how many files and
// folders each of the request's exclude patterns left out, one count each, also when the
// pack fails (0 for what it never scanned).
// With reuse (entry_reuse.h), the pack keeps the update cache and may take entries from the
// archive it replaces.
struct PackReuse;
int PackFolderWith(const EngineRequest* request, const char* folder_name, const char* output_path,
                   const char* no_compress_text, std::vector<int>* exclude_hits, PackReuse* reuse = nullptr);

// PackFolderWith for a front end that keeps the update cache (pak): the same pack, which
// writes the cache when it succeeds and, with take_old, copies unchanged entries from the
// archive it replaces (by their content alone with check_content).
int PackFolderKeepingCache(const EngineRequest* request, const char* folder_name, const char* output_path,
                           const char* no_compress_text, int take_old, std::vector<int>* exclude_hits,
                           int check_content = 0);

struct EngineRun;
// Packs as PackFolder does, on the run's own header, table and list (which need not be
// the process's: two runs on two threads do not meet). The run's table must be empty;
// it is released on every path.
int PackFolderRun(EngineRun* run, const char* folder_name, const char* output_path, const char* no_compress_text);

// Packs the entries the run's table already holds (an edit made it, with their sources in
// run->reuse) into output_path, as PackFolderRun packs a folder's. The table is released
// on every path.
int PackTableRun(EngineRun* run, const char* output_path, const char* no_compress_text);
