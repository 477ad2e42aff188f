// Windows test helpers over the ANSI file calls: files, attributes, trees, junctions.
#ifdef _WIN32
#include "win32_test_files.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

// These helpers hand a path's bytes to the ANSI Windows calls and report failure by return value
// instead of throwing. Reading, writing and attribute changes are thin wraps of a few calls.
// ListAnsiTree collects names through the recursive ListInto and sorts them at the end.
// MakeJunction lays out a mount-point buffer by hand and sets it on a folder that already exists.
// The functions share no state, so they can be called in any order once the folders they need are
// there.
bool WriteAnsiFile(const std::string& path, const std::string& bytes)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // An empty file needs no write, as CREATE_ALWAYS has already made or truncated it. A short
    // write counts as failure.
    bool ok = bytes.empty() || (WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr) &&
                                written == bytes.size());
    // CloseHandle stands first so that the handle is closed even when the write failed.
    return CloseHandle(file) && ok;
}

std::string ReadAnsiFile(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    // At the end of the file ReadFile succeeds with got at 0, so the count has to be tested too.
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

bool MakeAnsiFolders(const std::string& path)
{
    // Starting at 3 skips a drive root such as "C:\". For "C:\a\b" the prefixes made are "C:\a" at
    // i = 4 and "C:\a\b" at i = 6, parents first because CreateDirectoryA makes one level at a
    // time.
    for (size_t i = 3; i <= path.size(); i++) {
        if (i == path.size() || path[i] == '\\') {
            std::string prefix = path.substr(0, i);
            if (!CreateDirectoryA(prefix.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
                return false;
        }
    }
    return true;
}

bool AddAttributes(const std::string& path, unsigned long attributes)
{
    DWORD current = GetFileAttributesA(path.c_str());
    // SetFileAttributesA replaces the whole set, so the current bits are merged in to keep them.
    return current != INVALID_FILE_ATTRIBUTES && SetFileAttributesA(path.c_str(), current | attributes);
}

// relative is either empty or ends in '\', so it can be put straight before a name or the "*" of
// the search pattern.
static void ListInto(const std::string& root, const std::string& relative, std::vector<std::string>* items)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((root + "\\" + relative + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        std::string name = found.cFileName;
        // continue in a do-while jumps to the condition, so the search still moves on.
        if (name == "." || name == "..")
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            items->push_back(relative + name + "\\");
            // A junction may point back up the tree; entering it could recurse without end.
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                ListInto(root, relative + name + "\\", items);
        } else {
            items->push_back(relative + name);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

std::vector<std::string> ListAnsiTree(const std::string& root)
{
    std::vector<std::string> items;
    ListInto(root, "", &items);
    // The search order depends on the file system; sorting makes lists comparable.
    std::sort(items.begin(), items.end());
    return items;
}

// The layout of a mount-point reparse buffer (ntifs.h, which mingw does not ship).
struct MountPointReparseBuffer {
    DWORD reparse_tag;
    WORD reparse_data_length;
    WORD reserved;
    WORD substitute_name_offset;
    WORD substitute_name_length;
    WORD print_name_offset;
    WORD print_name_length;
    WCHAR path_buffer[1];
};

bool MakeJunction(const std::string& link, const std::string& target)
{
    // A mount point stores an NT path, which needs this prefix before an absolute target.
    std::string substitute_ansi = "\\??\\" + target;
    int wide_length = MultiByteToWideChar(CP_ACP, 0, substitute_ansi.c_str(), -1, nullptr, 0);
    if (wide_length <= 0)
        return false;
    std::vector<WCHAR> substitute(wide_length);
    MultiByteToWideChar(CP_ACP, 0, substitute_ansi.c_str(), -1, substitute.data(), wide_length);
    // The -1 above made wide_length count the NUL, which the name's length must leave out. For
    // target "C:\t", wide_length is 9, substitute_bytes 16 and path_bytes 20.
    WORD substitute_bytes = (WORD)((wide_length - 1) * sizeof(WCHAR));

    // The substitute name, its NUL, an empty print name and its NUL.
    WORD path_bytes = (WORD)(substitute_bytes + 2 * sizeof(WCHAR));
    std::vector<char> buffer(offsetof(MountPointReparseBuffer, path_buffer) + path_bytes);
    MountPointReparseBuffer* reparse = (MountPointReparseBuffer*)buffer.data();
    reparse->reparse_tag = IO_REPARSE_TAG_MOUNT_POINT;
    // The 8 covers the four name offset and length fields; the tag, this length and the reserved
    // word are not counted. With 20 path bytes the value is 28 in a buffer of 36.
    reparse->reparse_data_length = (WORD)(8 + path_bytes);
    reparse->substitute_name_offset = 0;
    reparse->substitute_name_length = substitute_bytes;
    reparse->print_name_offset = (WORD)(substitute_bytes + sizeof(WCHAR));
    reparse->print_name_length = 0;
    memcpy(reparse->path_buffer, substitute.data(), substitute_bytes + sizeof(WCHAR));
    reparse->path_buffer[wide_length] = 0;

    // Opening a folder needs the backup flag, and the reparse flag opens the link itself instead
    // of what it leads to.
    HANDLE folder = CreateFileA(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return false;
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(), (DWORD)buffer.size(), nullptr, 0,
                              &returned, nullptr);
    CloseHandle(folder);
    return ok && (GetFileAttributesA(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool MakeSparseFile(const std::string& path, int64_t length)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // Wine's files are sparse on their own; NTFS needs asking, or it writes every zero.
    DWORD returned = 0;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER last;
    last.QuadPart = length - 1;
    DWORD written = 0;
    bool ok = SetFilePointerEx(file, last, nullptr, FILE_BEGIN) && WriteFile(file, "x", 1, &written, nullptr) &&
              written == 1;
    CloseHandle(file);
    // Deletion has to follow CloseHandle, since the file was opened without sharing.
    if (!ok)
        DeleteFileA(path.c_str());
    return ok;
}

unsigned AnsiCodePage()
{
    return GetACP();
}

#endif
