// Reading an archive's index without extracting it, and checking every entry's data.
#pragma once
#include <cstdint>

// Opens the archive, claims the entry table and loads header and FAT into the process's
// header record and table, logging the unpacker's error lines on failure. 1 on success:
// the caller then owns the table and must call ReleaseEntryTable. archive_length, when
// not null, receives the archive's length in bytes.
int LoadArchiveIndex(const char* archive_path, long long* archive_length);

// Checks every entry as an unpack would write it: its name (the same rules), no file on
// another entry's folder path, its data inside the archive inflating to exactly sz
// bytes, and, when password is not null, that the protection word matches it. Writes
// nothing to disk; entries that share one stream inflate it once. Logs one line per
// entry and a closing line; 1 when all holds.
int VerifyArchive(const char* archive_path, const char* password);
// The same check with the password's PasswordHash (null: no password to check), for a
// front end that hashes the password as soon as it is read.
int VerifyArchiveWithHash(const char* archive_path, const int32_t* password_hash);
