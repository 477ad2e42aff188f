// File-system operations on POSIX hosts.
#include "engine/platform/file_system.h"

#include "engine/format/ascii_case.h"
#include "engine/platform/host_calls.h"
#include "engine/platform/file_sync.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

const char kHostSeparator = '/';

static void ClassifyItem(const std::string& path, FolderItem* item)
{
    struct stat info;
    item->is_folder = 0;
    item->is_system = 1;
    item->is_link = 0;
    if (lstat(path.c_str(), &info) != 0)
        return;
    if (S_ISLNK(info.st_mode)) {
        // A link is packed as what it leads to; a dead link is left out.
        item->is_link = 1;
        if (stat(path.c_str(), &info) != 0)
            return;
    }
    if (S_ISDIR(info.st_mode)) {
        item->is_folder = 1;
        item->is_system = 0;
    } else if (S_ISREG(info.st_mode)) {
        item->is_system = 0;
    }
}

int ListFolder(const std::string& host_path, std::vector<FolderItem>* items)
{
    items->clear();
    DIR* folder = opendir(host_path.empty() ? "." : host_path.c_str());
    if (!folder)
        return 0;
    std::string prefix = host_path;
    if (!prefix.empty() && prefix.back() != '/')
        prefix += '/';
    for (;;) {
        errno = 0;
        struct dirent* d = readdir(folder);
        if (!d)
            break;
        FolderItem item;
        item.name = d->d_name;
        item.is_link = 0;
        // The listing already tells folders and files apart; only links and file systems
        // that do not say need a look at the item itself.
        if (d->d_type == DT_DIR || d->d_type == DT_REG) {
            item.is_folder = d->d_type == DT_DIR;
            item.is_system = 0;
        } else if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) {
            ClassifyItem(prefix + item.name, &item);
        } else {
            item.is_folder = 0;
            item.is_system = 1;
        }
        items->push_back(item);
    }
    int listing_error = errno;
    closedir(folder);
    if (listing_error) {
        errno = listing_error;
        return 0;
    }
    // NTFS lists names by their upper-cased form, then byte order; sorting the same way makes
    // a pack of the same tree give the same archive here as on Windows.
    std::sort(items->begin(), items->end(),
              [](const FolderItem& a, const FolderItem& b) { return CompareNamesLikeNtfs(a.name, b.name) < 0; });
    return 1;
}

void SetFaultError(FileOp op)
{
    errno = op == kFileOpOpen || op == kFileOpMkdir || op == kFileOpRename ? EACCES : EIO;
}

void ErrorsFromCRuntime()
{
}

int MakeFolder(const char* host_path)
{
    if (Faulted(kFileOpMkdir))
        return 0;
    return mkdir(host_path, 0777) == 0;
}

int RenameReplacing(const char* from, const char* to)
{
    if (Faulted(kFileOpRename))
        return 0;
    return rename(from, to) == 0;
}

int RemoveFile(const char* host_path)
{
    return unlink(host_path) == 0;
}

std::string LastSystemError()
{
    return strerror(errno);
}

std::string LastHostError()
{
    return strerror(errno);
}

FILE* OpenSourceFile(const char* host_path, int64_t* length, std::string* reason)
{
    if (Faulted(kFileOpOpen)) {
        *reason = strerror(errno);
        return nullptr;
    }
    // O_NONBLOCK: a FIFO swapped in after the scan must not hold the pack up. On the
    // regular file that is all this accepts, the flag changes nothing, so it stays set.
    int fd = open(host_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *reason = strerror(errno);
        return nullptr;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *reason = S_ISDIR(info.st_mode) ? "it is a folder now" : "it is no longer a regular file";
        close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, "rb");
    if (!file) {
        *reason = strerror(errno);
        close(fd);
        return nullptr;
    }
    // Whole files and large pieces are read straight into the caller's buffer.
    setvbuf(file, nullptr, _IONBF, 0);
    *length = (int64_t)info.st_size;
    return file;
}

FILE* CreateNewFile(const char* host_path)
{
    if (Faulted(kFileOpOpen))
        return nullptr;
    // "x" is O_CREAT | O_EXCL: an existing name, a link included, is never opened or
    // followed; "e" is O_CLOEXEC. fopen opens directly, where fdopen would first ask the
    // descriptor's flags (a system call per file of an unpack).
    return fopen(host_path, "wbxe");
}

static void IdentityOfStat(const struct stat& info, FileIdentity* identity)
{
    identity->volume = (uint64_t)info.st_dev;
    identity->index = (uint64_t)info.st_ino;
}

int IdentityOfPath(const char* host_path, FileIdentity* identity)
{
    struct stat info;
    if (stat(host_path, &info) != 0)
        return 0;
    IdentityOfStat(info, identity);
    return 1;
}

int SameIdentity(const FileIdentity& a, const FileIdentity& b)
{
    return a.volume == b.volume && a.index == b.index;
}

PathKind KindOfPath(const char* host_path, std::string* reason)
{
    struct stat info;
    if (stat(host_path, &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return kPathMissing;
        if (reason)
            *reason = strerror(errno);
        return kPathUnknown;
    }
    if (S_ISREG(info.st_mode))
        return kPathFile;
    return S_ISDIR(info.st_mode) ? kPathFolder : kPathOther;
}

int SizeOfFile(const char* host_path, int64_t* length)
{
    struct stat info;
    if (stat(host_path, &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    *length = (int64_t)info.st_size;
    return 1;
}

int IsPathSeparator(char c)
{
    return c == '/';
}

size_t PathRootLength(const std::string& path)
{
    return !path.empty() && path[0] == '/' ? 1 : 0;
}

int64_t FileLength(FILE* file)
{
    // A folder opens for reading here, and seeking to its "end" gives a nonsense size.
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    if (fseeko(file, 0, SEEK_END) != 0)
        return -1;
    off_t length = ftello(file);
    if (length < 0 || fseeko(file, 0, SEEK_SET) != 0)
        return -1;
    return (int64_t)length;
}

int SeekTo(FILE* file, int64_t position)
{
    return position >= 0 && fseeko(file, (off_t)position, SEEK_SET) == 0;
}

int GetCurrentFolder(std::string* path)
{
    std::vector<char> buffer(4096);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size())) {
            *path = buffer.data();
            return 1;
        }
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return 0;
        buffer.resize(buffer.size() * 2);
    }
}

int SetCurrentFolder(const char* path)
{
    return chdir(path) == 0;
}

std::string AbsolutePath(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    std::string current;
    if (!GetCurrentFolder(&current))
        return path;
    if (path.empty())
        return current;
    return current + (current.back() == '/' ? "" : "/") + path;
}

int IsFolder(const char* host_path)
{
    struct stat info;
    return stat(host_path, &info) == 0 && S_ISDIR(info.st_mode);
}

int HardwareThreads()
{
    // Asking reads a file of the kernel's each time: once per process is enough.
    static const int threads = [] {
        unsigned n = std::thread::hardware_concurrency();
        return n ? (int)n : 1;
    }();
    return threads;
}
