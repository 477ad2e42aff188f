// An exclusive lock through a small file of its own, held while one edit of an archive
// runs, and removed when it ends: POSIX record locks of the open file (fcntl's
// open-file-description locks; flock where the kernel has none), an open that shares
// nothing on Windows. The lock goes when it is released or the process ends, however it
// ends.
#pragma once
#include <cstdint>
#include <string>

struct FileLock {
    intptr_t handle = -1;  // a descriptor on POSIX, a HANDLE on Windows; -1 when not held
};

enum LockAttempt { kLockTaken, kLockBusy, kLockFailed };

// Tries once, without waiting, to take the lock file at path, creating it (empty) when
// missing; never follows a link at path and never truncates. kLockTaken when held (the
// file held is the one at path), kLockBusy when another holder has it (in this process
// or another; also while a holder that ends is removing it), kLockFailed with the reason
// in *reason (it cannot be created or opened, or the file system keeps no locks).
LockAttempt TryTakeLockFile(const char* path, FileLock* lock, std::string* reason);
// Removes the lock file at path and releases the lock; nothing when not held. Only a
// holder removes the file, so a waiting edit that took the lock of a removed file sees
// that it is no longer the one at path and tries again.
void ReleaseLockFile(const char* path, FileLock* lock);
