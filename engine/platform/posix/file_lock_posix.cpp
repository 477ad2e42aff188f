// Locks of lock files on POSIX hosts: open-file-description record locks (F_OFD_SETLK),
// which belong to the open file and not to the process, and which Wine's file locks meet;
// flock where the kernel does not know them.
#include "engine/platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int OpenLockFile(const char* path, FileLock* lock, std::string* reason)
{
    int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        *reason = errno == ELOOP ? "it is a symbolic link" : strerror(errno);
        return 0;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *reason = "it is not a regular file";
        close(fd);
        return 0;
    }
    lock->handle = fd;
    return 1;
}

LockAttempt TryLockFile(FileLock* lock, std::string* reason)
{
    int fd = (int)lock->handle;
#ifdef F_OFD_SETLK
    struct flock range;
    memset(&range, 0, sizeof range);
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &range) == 0)
        return kLockTaken;
    if (errno == EAGAIN || errno == EACCES)
        return kLockBusy;
    if (errno != EINVAL) {
        *reason = strerror(errno);
        return kLockFailed;
    }
#endif
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return kLockTaken;
    if (errno == EWOULDBLOCK)
        return kLockBusy;
    *reason = strerror(errno);
    return kLockFailed;
}

void CloseLockFile(FileLock* lock)
{
    if (lock->handle >= 0)
        close((int)lock->handle);
    lock->handle = -1;
}
