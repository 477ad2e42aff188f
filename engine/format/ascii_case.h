// Case folding of the ASCII letters A to Z only; bytes from 0x80 up are never changed.
#pragma once

inline char LowerAsciiChar(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

inline char UpperAsciiChar(char c)
{
    return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
}
