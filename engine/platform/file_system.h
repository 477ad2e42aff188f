// The platform file-system operations the engine uses. One implementation per platform:
// win32/file_system_win32.cpp (ANSI Win32 calls) and posix/file_system_posix.cpp; CMake picks the folder.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One item of a folder listing.
struct FolderItem {
    std::string name;  // as the host gives it
    int is_folder;     // a folder to descend into, a linked one included
    int is_system;     // left out of a pack: system items, devices, sockets, FIFOs, dead links
    int is_link;       // reached through a symbolic link or junction
};

// What makes a file or folder itself, whatever path reaches it: device and inode on
// POSIX, volume serial number and file index on Windows.
struct FileIdentity {
    uint64_t volume;
    uint64_t index;
};

// The character that separates path components on this host.
extern const char kHostSeparator;

// Lists every item of a folder (host path, no trailing separator needed), "." and ".."
// included where the host reports them, in the host's listing order (on POSIX sorted as
// NTFS sorts: ASCII letters folded to upper case, then byte order). 0 when the folder
// cannot be listed, or the listing broke off (LastSystemError() tells why).
int ListFolder(const std::string& host_path, std::vector<FolderItem>* items);

// Creates one folder; 1 on success, 0 otherwise (callers may ignore the result).
int MakeFolder(const char* host_path);
// Opens a file with a C mode string ("rb", "wb", "r+b").
FILE* OpenFile(const char* host_path, const char* mode);

// Every read, write, flush, close, rename and removal of the engine goes through these,
// so that a test build can make any of them fail (see file_faults.h). Each sets the
// host's error (errno, or the thread's last error on Windows) on failure, so that
// LastSystemError() tells why.
// Reads up to length bytes; the number read (fewer at the end of the file or on error).
size_t ReadBytes(FILE* file, void* data, size_t length);
// Why the last ReadBytes on this thread gave fewer bytes: the host's reason for a failed
// read ("Input/output error"), or end_text when the file simply ended.
std::string ShortReadReason(const char* end_text);
// Writes all length bytes; 1 when every byte was handed to the file.
int WriteBytes(FILE* file, const void* data, size_t length);
// Flushes buffered bytes to the file; 1 on success.
int FlushFile(FILE* file);
// Closes the file (it is closed whatever the result); 1 when nothing was lost. A null
// file gives 1.
int CloseFile(FILE* file);
// Moves from over to, replacing an existing file at to in one step; 1 on success.
int RenameReplacing(const char* from, const char* to);
// Removes a file; 1 on success.
int RemoveFile(const char* host_path);
// The host's text for the last failure of a file-system call on this thread
// ("Permission denied", "No space left on device", ...).
std::string LastSystemError();
// The host's text for the last failure of one of its own calls made outside this layer
// (errno on POSIX, the thread's last error on Windows), worded as LastSystemError words it.
std::string LastHostError();
// Opens a file to pack for reading, unbuffered (it is read in large pieces), and gives
// its length in *length. Never blocks on a FIFO or device that took the file's place:
// anything but a regular file is refused, with the reason in *reason.
FILE* OpenSourceFile(const char* host_path, int64_t* length, std::string* reason);
// Creates a file that did not exist, for writing raw bytes; never follows a link and
// never truncates anything. Null when the name is taken or cannot be created.
FILE* CreateNewFile(const char* host_path);
// The identity of the file or folder a path reaches (links followed); 1 on success.
int IdentityOfPath(const char* host_path, FileIdentity* identity);
int SameIdentity(const FileIdentity& a, const FileIdentity& b);

// What a path names, links followed: a regular (disk) file, a folder, something else (a
// device, a FIFO), nothing; kPathUnknown when the host cannot tell (no right to look, ...),
// with the host's reason in *reason when reason is not null.
enum PathKind { kPathMissing, kPathFile, kPathFolder, kPathOther, kPathUnknown };
PathKind KindOfPath(const char* host_path, std::string* reason = nullptr);

// 1 when c separates path components on this host ('/' on POSIX; both slashes on Windows).
int IsPathSeparator(char c);
// Length of the root of an absolute path, separator included: "/" on POSIX; "C:\" or
// "\\server\share\" on Windows. 0 when the path has no root.
size_t PathRootLength(const std::string& path);
// The size of the regular file at host_path, following links, without opening it: a look
// that the pack uses to plan its work, never to decide what it writes. 0 when it is not a
// regular file or cannot be looked at.
int SizeOfFile(const char* host_path, int64_t* length);

// Length of an open file in bytes, or -1 when it cannot be measured. The position is
// left at the start of the file.
int64_t FileLength(FILE* file);
// Seeks to an absolute position from the start; 1 on success.
int SeekTo(FILE* file, int64_t position);

// The process's current directory; 0 when it cannot be read.
int GetCurrentFolder(std::string* path);
// Makes path the current directory; 1 on success.
int SetCurrentFolder(const char* path);
// Turns a path relative to the current directory into an absolute one (no check that it
// exists); an absolute path is returned as it is.
std::string AbsolutePath(const std::string& path);
// 1 when the path names an existing folder.
int IsFolder(const char* host_path);

// Number of hardware threads, at least 1.
int HardwareThreads();
