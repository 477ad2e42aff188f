// Opening an archive's index for a command, with a reason in the user's words when it cannot be read.
#pragma once
#include <string>

#include "engine/engine.h"

// Checks that the archive can be opened for reading; otherwise prints why ("it is a
// folder", the system's reason) on standard error. shown_name is the path as typed.
int CheckArchiveReadable(const std::string& shown_name, const std::string& archive_path);

// Checks the archive, then loads its header and index into own (released when own goes
// out of scope). The engine's error line goes to standard error, followed by
// "pak: cannot read archive 'NAME': REASON".
int LoadIndexForCommand(const std::string& shown_name, const std::string& archive_path, OwnArchiveIndex* own);

// 1 when the archive's protection word differs from the one an empty password gives,
// that is, when it was packed with a password (always 0 for version 1).
int ArchiveIsProtected(const ArchiveHeader& header);
