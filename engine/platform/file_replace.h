// File calls for writing a file beside its final name and moving it into place, and for
// telling files apart by identity rather than by their names.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/platform/file_system.h"

// The identity of an open file; 1 on success.
int IdentityOfOpenFile(FILE* file, FileIdentity* identity);
// The identity of what sits at a path, without following a link in its last component
// (the link itself is described). 0 when nothing is there or it cannot be examined.
int IdentityOfItem(const char* host_path, FileIdentity* identity);

// Reads up to length bytes at an absolute position without using or moving the file's
// own position, so several threads may read one open file at once. The number read.
size_t ReadAt(FILE* file, int64_t position, void* data, size_t length);
// Copies length bytes at from_offset of `from` to the end of what was written to `to`
// (through ReadAt, or the kernel's copy where the host has one). 1 when every byte was
// copied. On 0, *source_failed (when not null) is 1 when reading `from` failed and 0 when
// writing `to` did, so that the message names the right file.
int CopyAt(FILE* from, int64_t from_offset, FILE* to, int64_t length, int* source_failed = nullptr);

// The canonical absolute form of an existing folder, with every link resolved where the
// host can; 0 when the folder does not exist.
int CanonicalFolder(const char* host_path, std::string* canonical);

// The one name an open file has in its own folder, as the host resolved it when the file
// was opened (every link followed); 0 when the file has other names too (hard links) or
// the host cannot tell.
int OnlyNameOfOpenFile(FILE* file, std::string* name);

// 1 when another program holds the existing file at host_path open in a way that forbids
// replacing it now (on Windows: a sharing violation when the file is opened with the
// DELETE access a replace needs, all sharing allowed). 0 when it is free, missing, or the
// host never refuses a replace for that reason (POSIX).
int FileIsHeldOpen(const char* host_path);

// Moves from to `to` only when nothing is at `to` yet; 1 on success. Never replaces.
int RenameWithoutReplacing(const char* from, const char* to);

// 1 when this host's file system folds case and drops trailing dots and spaces of names,
// and takes '/' as a separator like '\' (Windows).
int HostFoldsNames();
