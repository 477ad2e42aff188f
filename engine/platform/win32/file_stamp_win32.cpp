// File stamps on Windows: the size, the last write and change times (100 ns ticks), the
// file index and the volume's serial number.
#include "engine/platform/file_stamp.h"

#include <io.h>
#include <windows.h>

// 100-nanosecond ticks since 1601 to nanoseconds since 1970.
static int64_t Nanoseconds(int64_t ticks)
{
    // The epoch is subtracted first because today's tick counts times 100 would overflow int64_t.
    // For example, 116444736010000000 leaves 10000000 ticks, which is 1000000000 ns, one second
    // after 1970.
    return (ticks - 116444736000000000ll) * 100;
}

static int StampOfHandle(HANDLE handle, FileStamp* stamp)
{
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    // Every query succeeds before the first field is written, so a failure leaves *stamp as it
    // was.
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        return 0;
    stamp->size = ((int64_t)info.nFileSizeHigh << 32) | (int64_t)info.nFileSizeLow;
    stamp->modified_ns = Nanoseconds(basic.LastWriteTime.QuadPart);
    stamp->changed_ns = Nanoseconds(basic.ChangeTime.QuadPart);
    stamp->inode = ((uint64_t)info.nFileIndexHigh << 32) | info.nFileIndexLow;
    stamp->device = info.dwVolumeSerialNumber;
    return 1;
}

int StampOfPath(const char* host_path, FileStamp* stamp)
{
    // Asking for attributes only, and sharing everything, lets a file be stamped while others use
    // it. A link is followed to its target, and a folder fails to open without
    // FILE_FLAG_BACKUP_SEMANTICS.
    HANDLE handle = CreateFileA(host_path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return 0;
    int stamped = StampOfHandle(handle, stamp);
    CloseHandle(handle);
    return stamped;
}

int StampOfFile(FILE* file, FileStamp* stamp)
{
    intptr_t handle = _get_osfhandle(_fileno(file));
    // The handle still belongs to file, so it is not closed here.
    return handle != -1 && StampOfHandle((HANDLE)handle, stamp);
}

int64_t FileClockNow()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // Same epoch and unit as the stamp's times, so they compare directly.
    return Nanoseconds(((int64_t)now.dwHighDateTime << 32) | now.dwLowDateTime);
}
