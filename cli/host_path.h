// Path facts that differ between hosts: which characters separate components, and roots.
#pragma once
#include <cstddef>
#include <string>

#include "engine/engine.h"
#include "engine/engine_host.h"

// 1 when c separates path components on this host.
int IsPathSeparator(char c);

// Length of the root of an absolute path, separator included: "/" on POSIX; "C:\" or
// "\\server\share\" on Windows. 0 when the path has no root.
size_t PathRootLength(const std::string& path);

// The text of the last failure of a host file-system call (errno on POSIX, the thread's
// last error on Windows).
std::string LastHostErrorText();


// The kind of the item at path (links followed). kPathUnknown when the host cannot tell
// (no permission to look, ...), with its reason in *reason.
PathKind HostPathKind(const std::string& path, std::string* reason);

// The code page of archive names when --name-codepage is not given: cp1251 on POSIX, the
// code page the game (a Windows program on a Russian system) reads; "" on Windows, whose
// names are in the system's code page already, as the window program keeps them.
const char* DefaultNameCodepage();
