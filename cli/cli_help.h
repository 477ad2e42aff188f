// The help texts of the pak tool.
#pragma once
#include "cli/cli_options.h"

// Writes the help of a command (kCommandNone: the overview) to standard output.
void PrintHelp(CliCommand command);
