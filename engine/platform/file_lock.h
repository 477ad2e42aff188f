// An exclusive lock on a small file of its own, held while one edit of an archive runs:
// POSIX record locks of the open file (fcntl; flock where the host has no such locks),
// LockFileEx on Windows. The lock goes when the file is closed or the process ends,
// however it ends.
#pragma once
#include <cstdint>
#include <string>

struct FileLock {
    intptr_t handle = -1;  // a descriptor on POSIX, a HANDLE on Windows; -1 when not open
};

enum LockAttempt { kLockTaken, kLockBusy, kLockFailed };

// Opens the lock file at path for writing, creating it (empty) when missing; never
// follows a link at path and never truncates. 1, or 0 with the reason in *reason.
int OpenLockFile(const char* path, FileLock* lock, std::string* reason);
// Takes the lock without waiting: kLockTaken, kLockBusy when another open of the file
// (in this process or another) holds it, or kLockFailed with the reason in *reason (a
// file system that keeps no locks).
LockAttempt TryLockFile(FileLock* lock, std::string* reason);
// Releases the lock, if held, and closes the file.
void CloseLockFile(FileLock* lock);
