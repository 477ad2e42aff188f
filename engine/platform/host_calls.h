// The thin host calls under the portable part of the file layer (file_calls.cpp), and the
// one fault check every file call of the platform layer makes. posix/ and win32/ define the
// host calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/platform/file_faults.h"

// 1 when a test's fault hits this call: the host's error is then set as a failed call of
// that kind sets it (access denied for opening, making a folder and renaming; an I/O error
// for the rest), and the caller fails.
int Faulted(FileOp op);

// Sets the host's error reports as a failed call of that kind would (Faulted's reasons).
void SetFaultError(FileOp op);
// The failure a C runtime call leaves is the one LastSystemError tells (Windows keeps the
// C runtime's errno apart from its own calls' last error; POSIX has only errno).
void ErrorsFromCRuntime();
// Reads up to length bytes at position (not negative) without moving the file's own
// position; the number read, fewer with errno set on a failed read and 0 at the end.
size_t HostReadAt(FILE* file, int64_t position, void* data, size_t length);
