// Path facts on POSIX: '/' separates components and is the only root; errors are errno.
#include "cli/host_path.h"

#include <cerrno>
#include <cstring>

// Gives the POSIX answers to the path questions: two need only the path's first characters, while
// HostPathKind asks stat.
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
