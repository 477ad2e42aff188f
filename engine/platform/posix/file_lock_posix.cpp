// Lock files on POSIX hosts: open-file-description record locks (F_OFD_SETLK), which
// belong to the open file and not to the process and which Wine's file locks meet; flock
// where the kernel does not know them. A holder unlinks the file before it lets go, so a
// lock taken is checked to be on the file that the path still names.
#include "engine/platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Takes the lock of the open file without waiting; kLockFailed leaves errno set.
static LockAttempt LockOpenFile(int fd)
{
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
    if (errno != EINVAL)
        return kLockFailed;
#endif
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return kLockTaken;
    return errno == EWOULDBLOCK ? kLockBusy : kLockFailed;
}

LockAttempt TryTakeLockFile(const char* path, FileLock* lock, std::string* reason)
{
    int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        *reason = errno == ELOOP ? "it is a symbolic link" : strerror(errno);
        return kLockFailed;
    }
    struct stat held, named;
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
        *reason = "it is not a regular file";
        close(fd);
        return kLockFailed;
    }
    LockAttempt attempt = LockOpenFile(fd);
    if (attempt == kLockFailed)
        *reason = strerror(errno);
    // The holder before removed the file this open found: the lock is on no one's file.
    if (attempt == kLockTaken &&
        (lstat(path, &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino))
        attempt = kLockBusy;
    if (attempt != kLockTaken) {
        close(fd);
        return attempt;
    }
    lock->handle = fd;
    return kLockTaken;
}

void ReleaseLockFile(const char* path, FileLock* lock)
{
    if (lock->handle < 0)
        return;
    unlink(path);
    close((int)lock->handle);
    lock->handle = -1;
}
