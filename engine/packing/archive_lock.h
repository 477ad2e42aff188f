// The lock that keeps two edits of one archive (a pack, pack --update, add, delete; from
// pak, pak.exe or the window) from running at once, so that neither loses the other's
// change: a lock file beside the archive, held from before the edit reads anything until
// the new archive and its update cache are in place, then removed. A lock on the archive
// itself would not do: the rename that replaces it leaves a later edit locking another
// file (and on Windows an open archive cannot be replaced).
#pragma once
#include <string>

#include "engine/platform/file_lock.h"

// What a lock file's name adds to the archive's: "game.pak" is locked through
// "game.pak.lock". A pack leaves out every file whose name ends in ".pak.lock".
extern const char kLockFileSuffix[];

// The lock file of the archive at target (the path its links lead to): beside it. An
// archive whose name is too long for the ending (over 250 bytes) is locked through its
// first 200 bytes, a hash of the whole name and ".pak.lock".
std::string LockFileOf(const std::string& target);

// Held while it lives; its lock file is removed when it ends.
struct ArchiveLock {
    FileLock file;
    std::string path;
    ArchiveLock() = default;
    ArchiveLock(const ArchiveLock&) = delete;
    ArchiveLock& operator=(const ArchiveLock&) = delete;
    ~ArchiveLock();
};

// Before an edit of the archive at output_path reads any file: refuses an output link
// that the kernel's protected_symlinks rule would not let this user follow, then takes
// the lock beside the file the links lead to, waiting while another edit holds it (at
// most the bound below, telling once when it waits long). 1 when the edit may go on
// (holding the lock; or without one when the output cannot be an archive or its folder
// takes no new file, which the pack then refuses with its own reason); 0 after logging
// and reporting to sink why not.
struct ReportSink;
int LockArchiveForEdit(const char* output_path, ArchiveLock* lock, const ReportSink* sink);

// How long an edit waits for another edit's lock before it fails: ten minutes unless a
// test shortens it.
void SetArchiveLockWait(int milliseconds);
