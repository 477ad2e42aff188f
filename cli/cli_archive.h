// Opening an archive's index for a command, with a reason in the user's words when it cannot be read.
#pragma once
#include <string>

// Checks that the archive can be opened for reading; otherwise prints why ("it is a
// folder", the system's reason) on standard error. shown_name is the path as typed.
int CheckArchiveReadable(const std::string& shown_name, const std::string& archive_path);

// Why an archive's index cannot be read, in the user's words: "not a PAK archive", "the
// archive is cut short ...", "the archive has no index ...", or the system's reason.
std::string DiagnoseArchive(const std::string& archive_path);

// Checks the archive, then loads its header and index into the process's header record
// and entry table. The engine's error line goes to standard error, followed by
// "pak: cannot read archive 'NAME': REASON". On 1 the caller owns the table and releases
// it; archive_length (may be null) receives the archive's length.
int LoadIndexForCommand(const std::string& shown_name, const std::string& archive_path, long long* archive_length);

// 1 when the archive's protection word differs from the one an empty password gives,
// that is, when it was packed with a password (always 0 for version 1).
int ArchiveIsProtected();
