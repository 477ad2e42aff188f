// Path facts on POSIX: '/' separates components and is the only root; errors are errno.
#include "cli/host_path.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

// Answers path questions with byte tests, stat and errno. HostPathKind keeps a missing item apart
// from one that could not be examined, and HostCharCodePoint decodes a single UTF-8 character by
// hand, whatever the locale.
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
        // ENOTDIR means a parent in the path is not a folder, so nothing can exist there.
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

unsigned HostCharCodePoint(const std::string& text)
{
    const unsigned char* s = (const unsigned char*)text.data();
    if (text.size() == 1 && s[0] < 0x80)
        return s[0];
    // D0 96 gives 0x10 << 6 | 0x16 = 0x416; four-byte characters and longer text end at 0.
    if (text.size() == 2 && (s[0] & 0xE0) == 0xC0 && (s[1] & 0xC0) == 0x80)
        return ((s[0] & 0x1Fu) << 6) | (s[1] & 0x3Fu);
    if (text.size() == 3 && (s[0] & 0xF0) == 0xE0 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80)
        return ((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
    return 0;
}
