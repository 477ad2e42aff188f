// Reading PAK archives (versions 1 and 2) and extracting their entries.
#pragma once
#include <cstdio>
#include <string>

#include "engine/reading/archive_index.h"

struct Entry;

// Extracts every entry of the archive into the current directory. 1 when every entry
// was written, else 0; every message goes to the log.
int UnpackArchive(const char* archive_path);
// The same with a front end's request (its threads and code-page advice), for the entries
// for which select_entry returns 1 (null: every entry); those for which it returns 0 are
// neither written nor logged nor counted. kEntryKept says that the entry's file exists and
// is to be kept as it is: the entry is not written, yet it is logged as FAILED and counted
// as an error, so that the closing line and the result agree.
const int kEntryKept = 2;
struct EngineRequest;
int UnpackArchiveWith(const EngineRequest* request, const char* archive_path,
                      int (*select_entry)(const char* name, void* context), void* select_context);

// 1 when the archive name may be extracted: not empty, not absolute, no drive, no ".."
// component, no control byte (below 0x20), and nothing the host refuses (devices and
// streams on Windows).
int NameIsSafe(const char* name);

// The host path of an archive name: converted from the archive's code page, with each
// backslash standing for the host's separator. 0 (host emptied) when the name cannot be
// converted; with warn, that is also reported, followed by the front end's advice (null:
// none).
int EntryHostPath(const char* name, std::string* host, int warn, const char* advice);
// 1 when the entry cannot be written under its name: NameIsSafe refuses it, it has no
// host path, or its path names a folder (its last component is empty or ".").
int EntryPathFault(const Entry* entry, const std::string& host);
// Why an unpack cannot write the entry under its name ("unsafe name", ...), or null; the
// same verdict for unpack and verify. *host receives the entry's host path, emptied when
// there is a fault; with warn, a name that cannot be converted is also reported (with the
// advice, as EntryHostPath reports it).
const char* EntryNameFault(const Entry* entry, std::string* host, int warn, const char* advice);
// Why the entry's data cannot give its file, as far as its fields tell without reading
// (null when they are sound): a negative ofs, data outside the archive, a size no stream
// of szc bytes inflates to. An entry of size 0 needs no data.
const char* EntryDataFault(const Entry* entry, long long archive_length);

