// The pak console tool's entry point.
#include "cli/cli_commands.h"

int main(int argc, char** argv)
{
    return PakMain(argc, argv, PAK_VERSION);
}
