// Reading an archive's index without extracting it, and checking every entry's data.
#pragma once
#include <cstdint>

// Checks every entry as an unpack would write it: its name (the same rules), no file on
// another entry's folder path, its data inside the archive inflating to exactly sz
// bytes, and, when password is not null, that the protection word matches it. Writes
// nothing to disk; entries that share one stream inflate it once. Logs one line per
// entry and a closing line to sink; 1 when all holds.
struct ReportSink;
int VerifyArchive(const char* archive_path, const char* password, const ReportSink* sink);
// The same check with the password's PasswordHash (null: no password to check), for a
// front end that hashes the password as soon as it is read.
int VerifyArchiveWithHash(const char* archive_path, const int32_t* password_hash, const ReportSink* sink);
