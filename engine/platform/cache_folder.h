// Where this host keeps a user's caches: state a tool may lose without harm.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The host's folder for the user's caches, absolute and without a separator at its end:
// $XDG_CACHE_HOME, else $HOME/.cache on POSIX (a relative value is ignored, as the XDG
// rules say); %LOCALAPPDATA% on Windows. 0 when the environment names none. The folder
// need not exist yet.
int UserCacheFolder(std::string* folder);

// Makes sure the folder (this tool's own, below the user's cache folder) is there and only
// this user can change it: it is created with mode 0700 (its parent too, when missing), and
// a folder owned by another user, writable by group or others, or not a folder at all is
// refused. On Windows, where the user's cache folder is the user's own, it is only created.
// 1; 0 when it cannot be made or opened (the host's reason); -1 when it is refused (the
// reason says why). A folder that is not 1 is neither read nor written.
int PrepareOwnCacheFolder(const std::string& folder, std::string* reason);

// Opens a cache file for reading without ever waiting (a FIFO at its name does not hold
// the run up) and without following a link: only a regular file is taken. With mark_use its
// time of last modification becomes now, the mark of its last use. *length receives its size. Null when
// the file is missing or is anything else.
FILE* OpenCacheFile(const std::string& path, int64_t* length, int mark_use = 1);

// One cache file: its path, size and time of last use (nanoseconds since 1970).
struct CacheFileUse {
    std::string path;
    int64_t bytes;
    int64_t last_use;
};
// The regular files of the folder whose names end with suffix. 0 when it cannot be listed.
int ListCacheFiles(const std::string& folder, const char* suffix, std::vector<CacheFileUse>* files);
