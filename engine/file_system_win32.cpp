// File-system operations on Windows, through the ANSI (8-bit code page) Win32 calls.
#include "engine/file_system.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

const char kHostSeparator = '\\';

static bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// A junction or a folder symbolic link is never entered: it may point back up the tree,
// and its contents belong to another folder anyway. It is reported as a system item, so
// the scan leaves it out like any other item it must not pack.
static void ClassifyItem(const WIN32_FIND_DATAA& found, FolderItem* item)
{
    DWORD attributes = found.dwFileAttributes;
    bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    bool linked = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    item->is_folder = folder && !linked;
    item->is_system = (attributes & FILE_ATTRIBUTE_SYSTEM) != 0 || (folder && linked);
}

int ListFolder(const std::string& host_path, std::vector<FolderItem>* items)
{
    items->clear();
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

int MakeFolder(const char* host_path)
{
    return CreateDirectoryA(host_path, nullptr) != 0;
}

// The C runtime opens files by their names in the ANSI code page, like the A calls.
FILE* OpenFile(const char* host_path, const char* mode)
{
    return fopen(host_path, mode);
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
int CopyFileData(FILE* from, int64_t from_offset, FILE* to, int64_t length)
{
    if (length <= 0)
        return length == 0;
    if (_fseeki64(from, from_offset, SEEK_SET) != 0)
        return 0;
    std::vector<char> buffer((size_t)(length < (1 << 20) ? length : (1 << 20)));
    while (length > 0) {
        size_t chunk = (size_t)(length < (int64_t)buffer.size() ? length : (int64_t)buffer.size());
        if (fread(buffer.data(), 1, chunk, from) != chunk || fwrite(buffer.data(), 1, chunk, to) != chunk)
            return 0;
        length -= (int64_t)chunk;
    }
    return fflush(to) == 0;
}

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
        char x = a[i];
        if (x >= 'a' && x <= 'z')
            x = (char)(x - 'a' + 'A');
        if (x != b[i])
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
