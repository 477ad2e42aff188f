// The user's cache folder on Windows: %LOCALAPPDATA%.
#include "engine/platform/cache_folder.h"

#include <cstdlib>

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
