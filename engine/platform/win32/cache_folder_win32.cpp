// The user's cache folder on Windows: %LOCALAPPDATA%; this tool's folder in it, and the
// cache files in it.
#include "engine/platform/cache_folder.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdlib>
#include <cstring>

// January 1st 1970 as a FILETIME.
const int64_t kFileTimeOf1970 = 116444736000000000ll;

// "C:\...", or a share "\\server\..."; anything else is not a place to keep files.
static int IsAbsoluteWindowsPath(const std::string& path)
{
    if (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/'))
        return 1;
    return path.size() >= 2 && path[0] == '\\' && path[1] == '\\';
}

int UserCacheFolder(std::string* folder)
{
    const char* value = getenv("LOCALAPPDATA");
    folder->assign(value ? value : "");
    while (folder->size() > 3 && (folder->back() == '\\' || folder->back() == '/'))
        folder->pop_back();
    return IsAbsoluteWindowsPath(*folder);
}

// %LOCALAPPDATA% is the user's own (its access list admits the user and the system), so
// the folder needs no check of its owner here; a name taken by a file is still refused.
int PrepareOwnCacheFolder(const std::string& folder, std::string* reason)
{
    size_t cut = folder.find_last_of("\\/");
    if (cut != std::string::npos && cut > 2)
        CreateDirectoryA(folder.substr(0, cut).c_str(), nullptr);
    CreateDirectoryA(folder.c_str(), nullptr);
    DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *reason = attributes == INVALID_FILE_ATTRIBUTES ? "it cannot be created" : "it is not a folder";
        return 0;
    }
    return 1;
}

FILE* OpenCacheFile(const std::string& path, int64_t* length, int mark_use)
{
    // A link or junction at the name is opened as itself, and then refused.
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        CloseHandle(handle);
        return nullptr;
    }
    // The folder's bound lets the least recently used files go first.
    if (mark_use) {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        SetFileTime(handle, nullptr, nullptr, &now);
    }
    int fd = _open_osfhandle((intptr_t)handle, _O_BINARY | _O_RDONLY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    FILE* file = _fdopen(fd, "rb");
    if (!file) {
        _close(fd);
        return nullptr;
    }
    *length = ((int64_t)info.nFileSizeHigh << 32) | (int64_t)info.nFileSizeLow;
    return file;
}

int ListCacheFiles(const std::string& folder, const char* suffix, std::vector<CacheFileUse>* files)
{
    files->clear();
    WIN32_FIND_DATAA item;
    HANDLE listing = FindFirstFileA((folder + "\\*" + suffix).c_str(), &item);
    if (listing == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        if (item.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        int64_t bytes = ((int64_t)item.nFileSizeHigh << 32) | (int64_t)item.nFileSizeLow;
        // FILETIME counts 100-nanosecond intervals from 1601.
        int64_t intervals = ((int64_t)item.ftLastWriteTime.dwHighDateTime << 32) | item.ftLastWriteTime.dwLowDateTime;
        int64_t last_use = (intervals - kFileTimeOf1970) * 100;
        files->push_back(CacheFileUse{folder + "\\" + item.cFileName, bytes, last_use});
    } while (FindNextFileA(listing, &item));
    FindClose(listing);
    return 1;
}
