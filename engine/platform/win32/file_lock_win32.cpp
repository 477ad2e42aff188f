// Lock files on Windows: the file opened sharing nothing, so no other open succeeds while
// it is held, and deleted by the system when that one handle closes (also when the
// process ends).
#include "engine/platform/file_lock.h"

#include <windows.h>

#include "engine/platform/file_system.h"

LockAttempt TryTakeLockFile(const char* path, FileLock* lock, std::string* reason)
{
    HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION)
            return kLockBusy;
        SetLastError(code);
        *reason = LastHostError();
        return kLockFailed;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        *reason = "it is not a regular file";
        CloseHandle(handle);
        return kLockFailed;
    }
    lock->handle = (intptr_t)handle;
    return kLockTaken;
}

void ReleaseLockFile(const char*, FileLock* lock)
{
    if (lock->handle == -1)
        return;
    CloseHandle((HANDLE)lock->handle);
    lock->handle = -1;
}
