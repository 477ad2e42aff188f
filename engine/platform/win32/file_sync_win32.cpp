// Flushing replaced files on Windows: FlushFileBuffers before the move, which is made with
// MOVEFILE_WRITE_THROUGH; no folder to sync, no early write-back.
#include "engine/platform/file_sync.h"

#include <windows.h>
#include <io.h>

#include <cerrno>

#include "engine/platform/file_faults.h"

void NoteBytesWritten(FILE*, size_t) {}

int SyncFileData(FILE* file)
{
    if (FileSyncSkipped())
        return 1;
    if (FileFaultHit(kFileOpSync)) {
        errno = EIO;
        SetLastError(ERROR_WRITE_FAULT);
        return 0;
    }
    if (fflush(file) != 0)
        return 0;
    if (FlushFileBuffers((HANDLE)_get_osfhandle(_fileno(file))))
        return 1;
    errno = EIO;
    return 0;
}

void SyncFolder(const char*) {}
