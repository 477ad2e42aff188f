// File-system operations on Windows, through the ANSI (8-bit code page) Win32 calls.
#include "engine/platform/file_system.h"

#include "engine/format/ascii_case.h"
#include "engine/platform/host_calls.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

const char kHostSeparator = '\\';

// Which of the two error reports the last failed call left: the C runtime's calls set
// errno, the A calls the thread's last error.
static thread_local bool t_error_in_errno = false;

// A junction or a folder symbolic link is entered like any folder (the scan guards
// against cycles by identity); system items are left out of a pack.
static void ClassifyItem(const WIN32_FIND_DATAA& found, FolderItem* item)
{
    DWORD attributes = found.dwFileAttributes;
    item->is_folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    item->is_link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    item->is_system = (attributes & FILE_ATTRIBUTE_SYSTEM) != 0;
}

int ListFolder(const std::string& host_path, std::vector<FolderItem>* items)
{
    items->clear();
    t_error_in_errno = false;
    std::string pattern = host_path;
    if (!pattern.empty() && !IsPathSeparator(pattern.back()))
        pattern += '\\';
    pattern += "*.*";

    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        // The root of an empty drive lists nothing at all, not even "." and "..".
        return GetLastError() == ERROR_FILE_NOT_FOUND && IsFolder(host_path.empty() ? "." : host_path.c_str());
    do {
        FolderItem item;
        item.name = found.cFileName;
        ClassifyItem(found, &item);
        items->push_back(item);
    } while (FindNextFileA(search, &found));
    DWORD error = GetLastError();
    FindClose(search);
    return error == ERROR_NO_MORE_FILES;
}

// A fault injected by a test fails like a full disk would. The C runtime reports through
// errno and the A calls through the thread's last error: both are set.
void SetFaultError(FileOp op)
{
    bool access = op == kFileOpOpen || op == kFileOpMkdir || op == kFileOpRename;
    errno = access ? EACCES : EIO;
    SetLastError(access ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT);
}

void ErrorsFromCRuntime()
{
    t_error_in_errno = true;
}

int MakeFolder(const char* host_path)
{
    t_error_in_errno = false;
    if (Faulted(kFileOpMkdir))
        return 0;
    return CreateDirectoryA(host_path, nullptr) != 0;
}

int RenameReplacing(const char* from, const char* to)
{
    t_error_in_errno = false;
    if (Faulted(kFileOpRename))
        return 0;
    // A process that has just closed the file it replaces (an edit of the same archive
    // that finished a moment ago, a scanner that looked at it) can keep the move refused for
    // a few milliseconds after its handle is gone: try again for up to a second before the
    // refusal counts.
    for (int attempt = 0;; attempt++) {
        if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return 1;
        DWORD code = GetLastError();
        if (attempt >= 20 || (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION))
            return 0;
        Sleep(50);
        SetLastError(code);
    }
}

int RemoveFile(const char* host_path)
{
    t_error_in_errno = false;
    return DeleteFileA(host_path) != 0;
}

// The system's text for an error code, without the line end and full stop it ends with;
// "error N" when the system has none.
static std::string SystemErrorText(DWORD code)
{
    char* text = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, (LPSTR)&text, 0, nullptr);
    std::string result;
    if (length && text) {
        result.assign(text, length);
        while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ' ||
                                   result.back() == '.'))
            result.pop_back();
    } else {
        result = "error " + std::to_string((unsigned long)code);
    }
    LocalFree(text);
    return result;
}

std::string LastSystemError()
{
    if (t_error_in_errno)
        return strerror(errno);
    return SystemErrorText(GetLastError());
}

std::string LastHostError()
{
    return SystemErrorText(GetLastError());
}

FILE* OpenSourceFile(const char* host_path, int64_t* length, std::string* reason)
{
    t_error_in_errno = true;
    if (Faulted(kFileOpOpen)) {
        *reason = strerror(errno);
        return nullptr;
    }
    FILE* file = fopen(host_path, "rb");
    if (!file) {
        *reason = strerror(errno);
        return nullptr;
    }
    HANDLE handle = (HANDLE)_get_osfhandle(_fileno(file));
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *reason = "it is no longer a regular file";
        fclose(file);
        return nullptr;
    }
    *length = ((int64_t)info.nFileSizeHigh << 32) | (int64_t)info.nFileSizeLow;
    return file;
}

FILE* CreateNewFile(const char* host_path)
{
    t_error_in_errno = false;
    if (Faulted(kFileOpOpen))
        return nullptr;
    HANDLE handle = CreateFileA(host_path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    int fd = _open_osfhandle((intptr_t)handle, _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        DeleteFileA(host_path);
        return nullptr;
    }
    FILE* file = _fdopen(fd, "w+b");
    if (!file) {
        _close(fd);
        DeleteFileA(host_path);
    }
    return file;
}

static int IdentityOfHandle(HANDLE handle, FileIdentity* identity)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info))
        return 0;
    identity->volume = info.dwVolumeSerialNumber;
    identity->index = ((uint64_t)info.nFileIndexHigh << 32) | info.nFileIndexLow;
    return 1;
}

int IdentityOfPath(const char* host_path, FileIdentity* identity)
{
    t_error_in_errno = false;
    // FILE_FLAG_BACKUP_SEMANTICS opens folders too; no access right is needed to read the
    // identity, and links and junctions are followed.
    HANDLE handle = CreateFileA(host_path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return 0;
    int ok = IdentityOfHandle(handle, identity);
    CloseHandle(handle);
    return ok;
}

int SameIdentity(const FileIdentity& a, const FileIdentity& b)
{
    return a.volume == b.volume && a.index == b.index;
}

PathKind KindOfPath(const char* host_path, std::string* reason)
{
    DWORD attributes = GetFileAttributesA(host_path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME)
            return kPathMissing;
        if (reason)
            *reason = SystemErrorText(code);
        return kPathUnknown;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return kPathFolder;
    // Devices (CON, NUL, COM1, ...) answer here too; only disk files are regular files.
    HANDLE handle = CreateFileA(host_path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return kPathFile;
    DWORD type = GetFileType(handle);
    CloseHandle(handle);
    return type == FILE_TYPE_DISK ? kPathFile : kPathOther;
}

int SizeOfFile(const char* host_path, int64_t* length)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(host_path, GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    *length = (int64_t)(((uint64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow);
    return 1;
}

int IsPathSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Index just past the separator that ends the component starting at start (or the end).
static size_t PastComponent(const std::string& path, size_t start)
{
    size_t i = start;
    while (i < path.size() && !IsPathSeparator(path[i]))
        i++;
    return i < path.size() ? i + 1 : i;
}

size_t PathRootLength(const std::string& path)
{
    if (path.size() >= 2 && path[1] == ':')
        return path.size() >= 3 && IsPathSeparator(path[2]) ? 3 : 2;
    if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]))
        return PastComponent(path, PastComponent(path, 2));  // the server, then the share
    return !path.empty() && IsPathSeparator(path[0]) ? 1 : 0;
}

int64_t FileLength(FILE* file)
{
    if (_fseeki64(file, 0, SEEK_END) != 0)
        return -1;
    int64_t length = _ftelli64(file);
    if (length < 0 || _fseeki64(file, 0, SEEK_SET) != 0)
        return -1;
    return length;
}

int SeekTo(FILE* file, int64_t position)
{
    return position >= 0 && _fseeki64(file, position, SEEK_SET) == 0;
}

// The A calls with a buffer too small return the size they need (NUL included); the
// directory may change between the two calls, so ask again until it fits.
int GetCurrentFolder(std::string* path)
{
    DWORD needed = GetCurrentDirectoryA(0, nullptr);
    while (needed != 0) {
        std::vector<char> buffer(needed);
        DWORD length = GetCurrentDirectoryA(needed, buffer.data());
        if (length == 0)
            return 0;
        if (length < needed) {
            path->assign(buffer.data(), length);
            return 1;
        }
        needed = length;
    }
    return 0;
}

int SetCurrentFolder(const char* path)
{
    return SetCurrentDirectoryA(path) != 0;
}

// "C:\x", "C:/x" and "\\server\share" are absolute; "\x" and "C:x" still depend on the
// current drive or its directory.
static bool IsAbsolute(const std::string& path)
{
    if (path.size() >= 3 && path[1] == ':' && IsPathSeparator(path[2]))
        return true;
    return path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]);
}

std::string AbsolutePath(const std::string& path)
{
    if (IsAbsolute(path))
        return path;
    if (path.empty()) {
        std::string current;
        return GetCurrentFolder(&current) ? current : path;
    }
    DWORD needed = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    while (needed != 0) {
        std::vector<char> buffer(needed);
        DWORD length = GetFullPathNameA(path.c_str(), needed, buffer.data(), nullptr);
        if (length == 0)
            break;
        if (length < needed)
            return std::string(buffer.data(), length);
        needed = length;
    }
    return path;
}

int IsFolder(const char* host_path)
{
    DWORD attributes = GetFileAttributesA(host_path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int HardwareThreads()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? (int)info.dwNumberOfProcessors : 1;
}
