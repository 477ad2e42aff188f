// Reading PAK archives (versions 1 and 2) and extracting their entries.
#pragma once
#include <cstdio>
#include <string>

struct Entry;

// Extracts every entry of the archive into the current directory. 1 when every entry
// was written, else 0; every message goes to the log.
int UnpackArchive(const char* archive_path);

// Steps 1 to 4 of an unpack: opens the archive, claims the entry table, reads the header
// and the FAT, logging the unpacker's error line for the step that fails. On 1 the archive
// stays open for the caller, who must close it and release the table.
int OpenArchiveIndex(const char* archive_path, FILE** archive);
// Most bytes a zlib stream of `packed` bytes can inflate to; a larger declared size is a lie.
long long MaxInflatedSize(long long packed);

// Reads and checks the header into g_archive_header. The version (1 or 2), or 0.
int ReadHeader(FILE* archive);
// Reads, verifies and parses the FAT into the claimed, empty entry table. 1 or 0; on 0
// the table is left without storage.
int LoadFat(FILE* archive);
// Creates every folder named by a prefix of the archive name that ends before a
// backslash, relative to the current directory. Failures are ignored.
void MakeParentDirs(const char* name);
// Writes the table entry at index to its file. 1 or 0.
int ExtractEntry(int index, FILE* archive);

// 1 when the archive name may be extracted: not empty, not absolute, no drive, no ".."
// component, no control byte (below 0x20), and nothing the host refuses (devices and
// streams on Windows).
int NameIsSafe(const char* name);

// The host path of an archive name: converted from the archive's code page, with each
// backslash standing for the host's separator. 0 (host emptied) when the name cannot be
// converted; with warn, that is also reported.
int EntryHostPath(const char* name, std::string* host, int warn);
// 1 when the entry cannot be written under its name: NameIsSafe refuses it, it has no
// host path, or its path names a folder (its last component is empty or ".").
int EntryPathFault(const Entry* entry, const std::string& host);
// Why the entry's data cannot give its file, as far as its fields tell without reading
// (null when they are sound): a negative ofs, data outside the archive, a size no stream
// of szc bytes inflates to. An entry of size 0 needs no data.
const char* EntryDataFault(const Entry* entry, long long archive_length);

// Length in bytes of the archive that ReadHeader last read.
extern long long g_archive_length;
