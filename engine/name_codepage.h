// Conversion of names between the archive's 8-bit code page and the host's encoding.
#pragma once
#include <string>

// Selects the archive code page ("cp1251", ...); null or "" turns conversion off, so
// names keep the bytes the host gives. 0 when the host cannot convert that code page.
int SetNameCodepage(const char* codepage);
// The code page set, or "" when there is none.
const char* NameCodepage();

// Host name bytes to archive name bytes. 1 on success; with no code page set, a copy.
int HostToArchiveName(const std::string& host, std::string* archive);
// Archive name bytes to host name bytes. 1 on success; with no code page set, a copy.
int ArchiveToHostName(const std::string& archive, std::string* host);
