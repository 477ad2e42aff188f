// The archive password from the source the command line names (variable, file or terminal).
#pragma once
#include "cli/cli_options.h"

// The password's room: 254 bytes, as the window program allows, and the NUL.
const int kPasswordCapacity = 256;
const int kPasswordMaxLength = 254;

// Fills password (kPasswordCapacity bytes) from the chosen source; "" when there is none.
// On the terminal a new password (confirm 1) is typed twice, a password to check once.
// 1 on success; 0 after printing why not. The caller wipes the buffer after use.
int ObtainPassword(const CliOptions& options, int confirm, char* password);
