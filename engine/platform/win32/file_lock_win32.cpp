// Locks of lock files on Windows: LockFileEx on the file's first byte.
#include "engine/platform/file_lock.h"

#include <windows.h>

// The system's text for an error code, without its closing dot and line end.
static std::string ErrorText(DWORD code)
{
    char* text = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, (LPSTR)&text, 0, nullptr);
    std::string result = length && text ? std::string(text, length) : "error " + std::to_string((unsigned long)code);
    LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ' ||
                               result.back() == '.'))
        result.pop_back();
    return result;
}

int OpenLockFile(const char* path, FileLock* lock, std::string* reason)
{
    HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *reason = ErrorText(GetLastError());
        return 0;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        *reason = "it is not a regular file";
        CloseHandle(handle);
        return 0;
    }
    lock->handle = (intptr_t)handle;
    return 1;
}

LockAttempt TryLockFile(FileLock* lock, std::string* reason)
{
    OVERLAPPED at = {};
    if (LockFileEx((HANDLE)lock->handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return kLockTaken;
    DWORD code = GetLastError();
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING)
        return kLockBusy;
    *reason = ErrorText(code);
    return kLockFailed;
}

void CloseLockFile(FileLock* lock)
{
    if (lock->handle != -1)
        CloseHandle((HANDLE)lock->handle);
    lock->handle = -1;
}
