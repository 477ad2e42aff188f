// Reading PAK archives (versions 1 and 2) and extracting their entries.
#pragma once
#include <cstdio>
#include <string>

#include "engine/reading/archive_index.h"
#include "engine/reading/entry_check.h"

struct Entry;

// Extracts every entry of the archive into the current directory: the window's unpack, on
// the process's header and table (BUG#2 when the table is still in use), reporting to the
// process's sink. 1 when every entry was written, else 0; every message goes to the log.
int UnpackArchive(const char* archive_path);
// The same with a front end's request (its threads, code-page advice and sink), on an index
// of its own (two unpacks at once never meet), for the entries
// for which select_entry returns 1 (null: every entry); those for which it returns 0 are
// neither written nor logged nor counted. kEntryKept says that the entry's file exists and
// is to be kept as it is: the entry is not written, yet it is logged as FAILED and counted
// as an error, so that the closing line and the result agree.
const int kEntryKept = 2;
struct EngineRequest;
int UnpackArchiveWith(const EngineRequest* request, const char* archive_path,
                      int (*select_entry)(const char* name, void* context), void* select_context);
