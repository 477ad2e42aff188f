// Where this host keeps a user's caches: state a tool may lose without harm.
#pragma once
#include <string>

// The host's folder for the user's caches, absolute and without a separator at its end:
// $XDG_CACHE_HOME, else $HOME/.cache on POSIX (a relative value is ignored, as the XDG
// rules say); %LOCALAPPDATA% on Windows. 0 when the environment names none. The folder
// need not exist yet.
int UserCacheFolder(std::string* folder);
