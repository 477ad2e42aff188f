// Reading PAK archives (versions 1 and 2) and extracting their entries.
#pragma once
#include <cstdio>

// Extracts every entry of the archive into the current directory. 1 when every entry
// was written, else 0; every message goes to the log.
int UnpackArchive(const char* archive_path);

// How unpack, list and verify begin: opens the archive, claims the entry table, reads the
// header and the FAT, logging the unpacker's error line for whichever of these fails. On 1 the archive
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
// component, and nothing the host refuses (devices and streams on Windows).
int NameIsSafe(const char* name);

// Length in bytes of the archive that ReadHeader last read.
extern long long g_archive_length;
