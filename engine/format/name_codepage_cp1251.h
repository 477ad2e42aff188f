// Code page 1251 (Cyrillic) carried in the engine: names in it convert to and from UTF-8
// without any converter module of the host.
#pragma once
#include <string>

// 1 when codepage names code page 1251 ("cp1251", "CP1251", "1251", "windows-1251"; case
// does not matter), else 0.
int IsCp1251Name(const char* codepage);

// cp1251 bytes to UTF-8. 1 on success; 0 when a byte is no character of the code page
// (0x98), and *utf8 is then unspecified.
int Cp1251ToUtf8(const std::string& cp1251, std::string* utf8);
// UTF-8 to cp1251 bytes. 1 on success; 0 when the text is not well-formed UTF-8 (an
// overlong form, a cut sequence, a stray continuation byte) or holds a character the code
// page lacks, and *cp1251 is then unspecified.
int Utf8ToCp1251(const std::string& utf8, std::string* cp1251);
