// Temporary files beside their final names, file identities and positional reads on POSIX hosts.
#include "engine/platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/platform/host_calls.h"
#include "engine/platform/file_sync.h"
#include "engine/platform/file_system.h"

int IdentityOfOpenFile(FILE* file, FileIdentity* identity)
{
    struct stat info;
    if (fstat(fileno(file), &info) != 0)
        return 0;
    identity->volume = (uint64_t)info.st_dev;
    identity->index = (uint64_t)info.st_ino;
    return 1;
}

int IdentityOfItem(const char* host_path, FileIdentity* identity)
{
    struct stat info;
    if (lstat(host_path, &info) != 0)
        return 0;
    identity->volume = (uint64_t)info.st_dev;
    identity->index = (uint64_t)info.st_ino;
    return 1;
}

size_t HostReadAt(FILE* file, int64_t position, void* data, size_t length)
{
    size_t done = 0;
    while (done < length) {
        ssize_t got = pread(fileno(file), (char*)data + done, length - done, (off_t)(position + (int64_t)done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += (size_t)got;
    }
    return done;
}

static int CopyThroughReadAt(FILE* from, int64_t from_offset, FILE* to, int64_t length, int* source_failed)
{
    std::vector<char> buffer((size_t)std::min<int64_t>(length, 1 << 20));
    while (length > 0) {
        size_t chunk = (size_t)std::min<int64_t>(length, (int64_t)buffer.size());
        errno = 0;
        if (ReadAt(from, from_offset, buffer.data(), chunk) != chunk) {
            *source_failed = 1;
            if (errno == 0)
                errno = EIO;  // the source ended early
            return 0;
        }
        if (!WriteBytes(to, buffer.data(), chunk))
            return 0;
        from_offset += (int64_t)chunk;
        length -= (int64_t)chunk;
    }
    return 1;
}

int CopyAt(FILE* from, int64_t from_offset, FILE* to, int64_t length, int* source_failed)
{
    int unused = 0;
    if (!source_failed)
        source_failed = &unused;
    *source_failed = 0;
    if (length <= 0)
        return length == 0;
    if (from_offset < 0) {
        *source_failed = 1;
        errno = EINVAL;
        return 0;
    }
    // A copy counts as one read and one write of the fault seam.
    if (Faulted(kFileOpRead)) {
        *source_failed = 1;
        return 0;
    }
    if (Faulted(kFileOpWrite) || !FlushFile(to))
        return 0;
    int in = fileno(from), out = fileno(to);
    off_t start = lseek(out, 0, SEEK_CUR);
    off_t in_offset = (off_t)from_offset;
    int64_t left = length;
    while (left > 0) {
        ssize_t copied = copy_file_range(in, &in_offset, out, nullptr, (size_t)left, 0);
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied < 0) {
            // No kernel copy between these two files, or a failure that it does not place on
            // either file: the rest goes through a buffer, whose read and write tell apart
            // which file fails, and why.
            off_t at = start < 0 ? -1 : start + (off_t)(length - left);
            if (at < 0 || fseeko(to, at, SEEK_SET) != 0)
                return 0;
            return CopyThroughReadAt(from, (int64_t)in_offset, to, left, source_failed);
        }
        if (copied == 0) {
            *source_failed = 1;
            errno = EIO;  // the source ended early
            return 0;
        }
        left -= copied;
        NoteBytesWritten(to, (size_t)copied);
    }
    // The kernel moved the descriptor's offset behind stdio's back: tell stdio.
    off_t end = lseek(out, 0, SEEK_CUR);
    return end >= 0 && fseeko(to, end, SEEK_SET) == 0;
}

int CanonicalFolder(const char* host_path, std::string* canonical)
{
    struct stat info;
    if (stat(host_path[0] ? host_path : ".", &info) != 0 || !S_ISDIR(info.st_mode))
        return 0;
    char* resolved = realpath(host_path[0] ? host_path : ".", nullptr);
    if (!resolved)
        return 0;
    *canonical = resolved;
    free(resolved);
    return 1;
}

int OnlyNameOfOpenFile(FILE* file, std::string* name)
{
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || info.st_nlink != 1)
        return 0;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(file));
    char target[PATH_MAX + 1];
    ssize_t length = readlink(link, target, PATH_MAX);
    if (length <= 0 || target[0] != '/')
        return 0;  // no /proc, or not a file in a folder
    target[length] = '\0';
    *name = strrchr(target, '/') + 1;
    return !name->empty();
}

int HostFoldsNames()
{
    return 0;
}

int FileIsHeldOpen(const char*)
{
    // A rename replaces a file whatever other processes have open.
    return 0;
}

int RenameWithoutReplacing(const char* from, const char* to)
{
    if (Faulted(kFileOpRename))
        return 0;
    // A second name, then the first one dropped: link() refuses a name that exists.
    if (link(from, to) != 0)
        return 0;
    unlink(from);
    return 1;
}
