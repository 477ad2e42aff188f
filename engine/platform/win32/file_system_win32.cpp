// File-system operations on Windows, through the ANSI (8-bit code page) Win32 calls.
#include "engine/platform/file_system.h"

#include "engine/format/ascii_case.h"
#include "engine/platform/file_faults.h"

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

static bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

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
    if (!pattern.empty() && !IsSeparator(pattern.back()))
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
static int Faulted(FileOp op)
{
    if (!FileFaultHit(op))
        return 0;
    bool access = op == kFileOpOpen || op == kFileOpMkdir || op == kFileOpRename;
    errno = access ? EACCES : EIO;
    SetLastError(access ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT);
    return 1;
}

int MakeFolder(const char* host_path)
{
    t_error_in_errno = false;
    if (Faulted(kFileOpMkdir))
        return 0;
    return CreateDirectoryA(host_path, nullptr) != 0;
}

// The C runtime opens files by their names in the ANSI code page, like the A calls.
FILE* OpenFile(const char* host_path, const char* mode)
{
    t_error_in_errno = true;
    if (Faulted(kFileOpOpen))
        return nullptr;
    return fopen(host_path, mode);
}

size_t ReadBytes(FILE* file, void* data, size_t length)
{
    t_error_in_errno = true;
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
    t_error_in_errno = true;
    if (length == 0)
        return 1;
    if (Faulted(kFileOpWrite))
        return 0;
    return fwrite(data, 1, length, file) == length;
}

int FlushFile(FILE* file)
{
    t_error_in_errno = true;
    if (Faulted(kFileOpFlush))
        return 0;
    return fflush(file) == 0;
}

int CloseFile(FILE* file)
{
    t_error_in_errno = true;
    if (!file)
        return 1;
    if (Faulted(kFileOpClose)) {
        fclose(file);
        errno = EIO;
        return 0;
    }
    return fclose(file) == 0;
}

int RenameReplacing(const char* from, const char* to)
{
    t_error_in_errno = false;
    if (Faulted(kFileOpRename))
        return 0;
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

int RemoveFile(const char* host_path)
{
    t_error_in_errno = false;
    return DeleteFileA(host_path) != 0;
}

std::string LastSystemError()
{
    if (t_error_in_errno)
        return strerror(errno);
    DWORD code = GetLastError();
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

PathKind KindOfPath(const char* host_path)
{
    DWORD attributes = GetFileAttributesA(host_path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return kPathMissing;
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
    if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2]))
        return true;
    return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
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

static bool EqualsIgnoreCase(const char* a, size_t a_length, const char* b)
{
    size_t b_length = strlen(b);
    if (a_length != b_length)
        return false;
    for (size_t i = 0; i < a_length; i++) {
        if (UpperAsciiChar(a[i]) != b[i])
            return false;
    }
    return true;
}

// Windows opens the device rather than a file for these names, whatever extension
// follows and with trailing spaces before it ("con.txt", "Com1 .log").
static bool IsDeviceName(const char* component, size_t length)
{
    static const char* const kDevices[] = {
        "CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$", "COM1", "COM2", "COM3", "COM4", "COM5",
        "COM6", "COM7", "COM8", "COM9", "LPT1",   "LPT2",    "LPT3", "LPT4", "LPT5", "LPT6", "LPT7",
        "LPT8", "LPT9",
    };
    size_t base = 0;
    while (base < length && component[base] != '.')
        base++;
    while (base > 0 && component[base - 1] == ' ')
        base--;
    for (const char* device : kDevices) {
        if (EqualsIgnoreCase(component, base, device))
            return true;
    }
    return false;
}

int HostRejectsName(const char* name)
{
    const char* component = name;
    for (;;) {
        size_t length = strcspn(component, "\\/");
        // A colon names an alternate data stream or a drive: never an ordinary file.
        if (memchr(component, ':', length) || IsDeviceName(component, length))
            return 1;
        if (component[length] == '\0')
            return 0;
        component += length + 1;
    }
}

int HardwareThreads()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? (int)info.dwNumberOfProcessors : 1;
}
