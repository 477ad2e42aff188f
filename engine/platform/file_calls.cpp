// The part of the file layer that is the same on every host: the C runtime's calls behind
// the fault seam, short-read reasons and the checks of a positional read. The host's own
// calls are in posix/ and win32/ (host_calls.h).
#include <cerrno>
#include <cstring>
#include <string>

#include "engine/platform/file_replace.h"
#include "engine/platform/file_system.h"
#include "engine/platform/file_sync.h"
#include "engine/platform/host_calls.h"

int Faulted(FileOp op)
{
    if (!FileFaultHit(op))
        return 0;
    SetFaultError(op);
    return 1;
}

FILE* OpenFile(const char* host_path, const char* mode)
{
    ErrorsFromCRuntime();
    if (Faulted(kFileOpOpen))
        return nullptr;
    return fopen(host_path, mode);
}

size_t ReadBytes(FILE* file, void* data, size_t length)
{
    ErrorsFromCRuntime();
    if (length == 0)
        return 0;
    if (Faulted(kFileOpRead))
        return 0;
    // A read that ends at the end of the file leaves no error behind (ShortReadReason).
    errno = 0;
    size_t got = fread(data, 1, length, file);
    if (got < length && !ferror(file))
        errno = 0;
    return got;
}

std::string ShortReadReason(const char* end_text)
{
    return errno ? strerror(errno) : end_text;
}

int WriteBytes(FILE* file, const void* data, size_t length)
{
    ErrorsFromCRuntime();
    if (length == 0)
        return 1;
    if (Faulted(kFileOpWrite))
        return 0;
    if (fwrite(data, 1, length, file) != length)
        return 0;
    NoteBytesWritten(file, length);
    return 1;
}

int FlushFile(FILE* file)
{
    ErrorsFromCRuntime();
    if (Faulted(kFileOpFlush))
        return 0;
    return fflush(file) == 0;
}

int CloseFile(FILE* file)
{
    ErrorsFromCRuntime();
    if (!file)
        return 1;
    if (Faulted(kFileOpClose)) {
        fclose(file);
        errno = EIO;
        return 0;
    }
    return fclose(file) == 0;
}

size_t ReadAt(FILE* file, int64_t position, void* data, size_t length)
{
    ErrorsFromCRuntime();
    if (length == 0)
        return 0;
    if (position < 0) {
        errno = EINVAL;
        return 0;
    }
    if (Faulted(kFileOpRead))
        return 0;
    return HostReadAt(file, position, data, length);
}
