// Path facts on POSIX: '/' separates components and is the only root; errors are errno.
#include "cli/host_path.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

int IsPathSeparator(char c)
{
    return c == '/';
}

size_t PathRootLength(const std::string& path)
{
    return !path.empty() && path[0] == '/' ? 1 : 0;
}

std::string LastHostErrorText()
{
    return strerror(errno);
}

PathKind HostPathKind(const std::string& path, std::string* reason)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return kPathMissing;
        *reason = strerror(errno);
        return kPathUnknown;
    }
    if (S_ISDIR(info.st_mode))
        return kPathFolder;
    return S_ISREG(info.st_mode) ? kPathFile : kPathOther;
}

const char* DefaultNameCodepage()
{
    return "cp1251";
}
