// Conversion of names between the archive's 8-bit code page and the host's encoding.
#pragma once
#include <string>

// Selects the archive code page ("cp1251", ...); null or "" turns conversion off, so
// names keep the bytes the host gives. Only a single-byte code page whose bytes 0x00 to
// 0x7F are ASCII can carry names: in any other a byte of a letter could read as an ASCII
// letter (which lower-casing changes) or as a backslash (which splits the name into
// folders). 0 when the code page is refused, with the reason in *reason (when not null);
// the code page set before then stays.
int SetNameCodepage(const char* codepage, std::string* reason = nullptr);
// The code page set, or "" when there is none.
const char* NameCodepage();
// The code page of archive names when a front end is given none: cp1251 on POSIX, the code
// page the game (a Windows program on a Russian system) reads; "" on Windows, whose names
// are in the system's code page already.
const char* DefaultNameCodepage();

// Host name bytes to archive name bytes. 1 on success; with no code page set, a copy.
int HostToArchiveName(const std::string& host, std::string* archive);
// Archive name bytes to host name bytes. 1 on success; with no code page set, a copy.
int ArchiveToHostName(const std::string& archive, std::string* host);

// The code point of host text that is one character of the host's encoding of names
// (UTF-8 on POSIX, the system's code page on Windows), else 0.
unsigned HostCharCodePoint(const std::string& text);

// The end of a message about a name the code page cannot hold: "" or, when the front end
// gives advice (its request's codepage_advice), "; " and the advice.
std::string NameCodepageAdvice(const char* advice);
