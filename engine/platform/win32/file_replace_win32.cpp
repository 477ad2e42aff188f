// Temporary files beside their final names, file identities and positional reads on Windows.
#include "engine/platform/file_replace.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

#include "engine/platform/host_calls.h"
#include "engine/platform/file_system.h"

static HANDLE HandleOf(FILE* file)
{
    return (HANDLE)_get_osfhandle(_fileno(file));
}

static void IdentityFrom(const BY_HANDLE_FILE_INFORMATION& info, FileIdentity* identity)
{
    identity->volume = info.dwVolumeSerialNumber;
    identity->index = ((uint64_t)info.nFileIndexHigh << 32) | info.nFileIndexLow;
}

int IdentityOfOpenFile(FILE* file, FileIdentity* identity)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(HandleOf(file), &info))
        return 0;
    IdentityFrom(info, identity);
    return 1;
}

int IdentityOfItem(const char* host_path, FileIdentity* identity)
{
    // No access rights are asked for, so a file that another program holds open still
    // answers; a reparse point describes itself rather than its target.
    HANDLE handle = CreateFileA(host_path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION info;
    int ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (ok)
        IdentityFrom(info, identity);
    return ok;
}

size_t HostReadAt(FILE* file, int64_t position, void* data, size_t length)
{
    HANDLE handle = HandleOf(file);
    size_t done = 0;
    while (done < length) {
        // On a handle opened for synchronous use the offset in OVERLAPPED is where the
        // read happens; the system serialises such calls on one handle.
        OVERLAPPED at = {};
        uint64_t where = (uint64_t)position + done;
        at.Offset = (DWORD)where;
        at.OffsetHigh = (DWORD)(where >> 32);
        DWORD chunk = (DWORD)std::min<size_t>(length - done, 1u << 30), got = 0;
        if (!ReadFile(handle, (char*)data + done, chunk, &got, &at)) {
            errno = GetLastError() == ERROR_HANDLE_EOF ? 0 : EIO;
            break;
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

int CopyAt(FILE* from, int64_t from_offset, FILE* to, int64_t length, int* source_failed)
{
    int unused = 0;
    if (!source_failed)
        source_failed = &unused;
    *source_failed = 0;
    if (length <= 0)
        return length == 0;
    if (Faulted(kFileOpWrite))
        return 0;
    std::vector<char> buffer((size_t)std::min<int64_t>(length, 1 << 20));
    while (length > 0) {
        size_t chunk = (size_t)std::min<int64_t>(length, (int64_t)buffer.size());
        if (ReadAt(from, from_offset, buffer.data(), chunk) != chunk) {
            *source_failed = 1;
            if (errno == 0)
                errno = EIO;
            return 0;
        }
        if (!WriteBytes(to, buffer.data(), chunk))
            return 0;
        from_offset += (int64_t)chunk;
        length -= (int64_t)chunk;
    }
    return 1;
}

int CanonicalFolder(const char* host_path, std::string* canonical)
{
    const char* path = host_path[0] ? host_path : ".";
    if (!IsFolder(path))
        return 0;
    *canonical = AbsolutePath(path);
    return 1;
}

int OnlyNameOfOpenFile(FILE*, std::string*)
{
    // Short (8.3) names, folded case and trailing dots give one file many names here.
    return 0;
}

int HostFoldsNames()
{
    return 1;
}

int FileIsHeldOpen(const char* host_path)
{
    // The name itself is what a replace acts on: a reparse point is not followed.
    HANDLE handle = CreateFileA(host_path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return 0;
    }
    DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

int RenameWithoutReplacing(const char* from, const char* to)
{
    if (Faulted(kFileOpRename))
        return 0;
    return MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH) != 0;
}
