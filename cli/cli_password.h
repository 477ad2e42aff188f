// The archive password from the source the command line names (variable, file or terminal), kept only as its hash.
#pragma once
#include <cstdint>

#include "cli/cli_options.h"

// The password's room: 254 bytes, as the window program allows, and the NUL.
const int kPasswordCapacity = 256;
const int kPasswordMaxLength = 254;

// What a command keeps of the password: whether one was given, and its PasswordHash.
struct PasswordChoice {
    int given;
    int32_t hash;
};

// Reads the password from the chosen source (none: choice->given 0). With a name code
// page set, the password is converted to it first, so that it hashes as the window
// program hashes it on that code page; without one, a password that is UTF-8 text beyond
// ASCII draws a warning that names --name-codepage (other bytes are hashed as they are). The text is hashed at once and every copy wiped.
// On the terminal a new password (confirm 1) is typed twice, a password to check once.
// 1 on success; 0 after printing why not (never echoing what may be the password).
int ObtainPasswordHash(const CliOptions& options, int confirm, PasswordChoice* choice);
