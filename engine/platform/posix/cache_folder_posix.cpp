// The user's cache folder on POSIX hosts: $XDG_CACHE_HOME, else ~/.cache; this tool's
// folder in it, kept to its owner, and the cache files in it.
#include "engine/platform/cache_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// An absolute path from the variable, without separators at its end; "" when unset or relative.
static std::string AbsoluteFromEnvironment(const char* name)
{
    const char* value = getenv(name);
    if (!value || value[0] != '/')
        return std::string();
    std::string path = value;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

int UserCacheFolder(std::string* folder)
{
    *folder = AbsoluteFromEnvironment("XDG_CACHE_HOME");
    if (folder->empty()) {
        std::string home = AbsoluteFromEnvironment("HOME");
        if (home.empty())
            return 0;
        *folder = (home == "/" ? std::string() : home) + "/.cache";
    }
    return 1;
}

// Creates the folder with mode 0700; 1 when it is there afterwards (made now or before).
static int MakeOwnFolder(const std::string& folder)
{
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

int PrepareOwnCacheFolder(const std::string& folder, std::string* reason)
{
    size_t cut = folder.find_last_of('/');
    if (cut != std::string::npos && cut > 0)
        MakeOwnFolder(folder.substr(0, cut));
    if (!MakeOwnFolder(folder)) {
        *reason = strerror(errno);
        return 0;
    }
    // Judged on the folder itself, opened: whatever path led there, this is what is used.
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *reason = strerror(errno);
        return 0;
    }
    struct stat info;
    int verdict = 1;
    if (fstat(fd, &info) != 0) {
        *reason = strerror(errno);
        verdict = 0;
    } else if (info.st_uid != geteuid()) {
        *reason = "it belongs to another user";
        verdict = -1;
    } else if (info.st_mode & (S_IWGRP | S_IWOTH)) {
        *reason = "other users can write to it";
        verdict = -1;
    } else if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        // A folder an earlier version made readable by all: the records' names and CRCs
        // are the user's own business.
        fchmod(fd, S_IRWXU);
    }
    close(fd);
    return verdict;
}

FILE* OpenCacheFile(const std::string& path, int64_t* length, int mark_use)
{
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return nullptr;
    }
    // The folder's bound lets the least recently used files go first.
    if (mark_use)
        futimens(fd, nullptr);
    FILE* file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        return nullptr;
    }
    *length = (int64_t)info.st_size;
    return file;
}

static int EndsWith(const char* name, const char* suffix)
{
    size_t n = strlen(name), k = strlen(suffix);
    return n > k && strcmp(name + n - k, suffix) == 0;
}

int ListCacheFiles(const std::string& folder, const char* suffix, std::vector<CacheFileUse>* files)
{
    files->clear();
    DIR* listing = opendir(folder.c_str());
    if (!listing)
        return 0;
    while (struct dirent* item = readdir(listing)) {
        struct stat info;
        if (!EndsWith(item->d_name, suffix) ||
            fstatat(dirfd(listing), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        int64_t last_use = (int64_t)info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec;
        files->push_back(CacheFileUse{folder + "/" + item->d_name, (int64_t)info.st_size, last_use});
    }
    closedir(listing);
    return 1;
}
