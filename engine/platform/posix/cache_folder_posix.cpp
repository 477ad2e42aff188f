// The user's cache folder on POSIX hosts: $XDG_CACHE_HOME, else ~/.cache.
#include "engine/platform/cache_folder.h"

#include <cstdlib>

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
