// Case folding of the ASCII letters A to Z only; bytes from 0x80 up are never changed.
#pragma once
#include <algorithm>
#include <string>

inline char LowerAsciiChar(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

inline char UpperAsciiChar(char c)
{
    return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
}

// The order in which NTFS lists names, as far as ASCII goes: by their upper-cased form,
// then byte order. The POSIX listing sorts so, and an edit of an archive places new names
// so, for a pack of the same tree to give the same archive everywhere. Negative, 0 or positive.
inline int CompareNamesLikeNtfs(const std::string& a, const std::string& b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
        unsigned char x = (unsigned char)UpperAsciiChar(a[i]), y = (unsigned char)UpperAsciiChar(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}
