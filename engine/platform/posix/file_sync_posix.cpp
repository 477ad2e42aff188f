// Flushing replaced files on POSIX hosts: fdatasync, fsync of the folder, and on Linux the
// write-back started early with sync_file_range.
#include "engine/platform/file_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "engine/platform/file_faults.h"

// How many bytes a thread writes between two requests to start the write-back.
const size_t kWriteBackBytes = 8u << 20;

// How far behind the end of the file the writer lets the disk fall.
const size_t kWriteBackLag = 32u << 20;

static thread_local size_t t_unsent_bytes = 0;

void NoteBytesWritten(FILE* file, size_t length)
{
#ifdef SYNC_FILE_RANGE_WRITE
    t_unsent_bytes += length;
    if (t_unsent_bytes < kWriteBackBytes || FileSyncSkipped())
        return;
    t_unsent_bytes = 0;
    int saved = errno;
    int fd = fileno(file);
    // Every dirty page of the file on its way (pages already going or clean cost nothing);
    // then the writer waits for those written well before, so that no more than the lag
    // is left for the flush before the rename however fast the file is written.
    (void)sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    off_t written = lseek(fd, 0, SEEK_CUR);
    if (written > (off_t)kWriteBackLag)
        (void)sync_file_range(fd, 0, written - (off_t)kWriteBackLag, SYNC_FILE_RANGE_WAIT_BEFORE);
    errno = saved;
#else
    (void)file;
    (void)length;
#endif
}

int SyncFileData(FILE* file)
{
    if (FileSyncSkipped())
        return 1;
    if (FileFaultHit(kFileOpSync)) {
        errno = EIO;
        return 0;
    }
    if (fflush(file) != 0)
        return 0;
    for (;;) {
        if (fdatasync(fileno(file)) == 0)
            return 1;
        if (errno != EINTR)
            return 0;
    }
}

void SyncFolder(const char* folder)
{
    if (FileSyncSkipped())
        return;
    FileFaultHit(kFileOpSyncFolder);  // counted only: a folder's sync never fails a run
    int saved = errno;
    int fd = open(folder[0] ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        while (fsync(fd) != 0 && errno == EINTR) {
        }
        close(fd);
    }
    errno = saved;
}
