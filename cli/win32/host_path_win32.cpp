// Path facts on Windows: both slashes separate components; roots are drives and shares; errors are GetLastError.
#include "cli/host_path.h"

#include <windows.h>

int IsPathSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Index just past the separator that ends the component starting at start (or the end).
static size_t PastComponent(const std::string& path, size_t start)
{
    size_t i = start;
    while (i < path.size() && !IsPathSeparator(path[i]))
        i++;
    return i < path.size() ? i + 1 : i;
}

size_t PathRootLength(const std::string& path)
{
    if (path.size() >= 2 && path[1] == ':')
        return path.size() >= 3 && IsPathSeparator(path[2]) ? 3 : 2;
    if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]))
        return PastComponent(path, PastComponent(path, 2));  // the server, then the share
    return !path.empty() && IsPathSeparator(path[0]) ? 1 : 0;
}

std::string LastHostErrorText()
{
    DWORD code = GetLastError();
    char text[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                  text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.'))
        length--;
    if (length == 0)
        return "system error " + std::to_string(code);
    return std::string(text, length);
}

PathKind HostPathKind(const std::string& path, std::string* reason)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME)
            return kPathMissing;
        *reason = LastHostErrorText();
        return kPathUnknown;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? kPathFolder : kPathFile;
}

const char* DefaultNameCodepage()
{
    return "";
}

unsigned HostCharCodePoint(const std::string& text)
{
    wchar_t wide[2];
    if (text.empty() || text.size() > 2)
        return 0;
    int got = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), (int)text.size(), wide, 2);
    return got == 1 ? (unsigned)wide[0] : 0;
}
