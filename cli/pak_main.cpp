// The pak console tool's entry point.
#include "cli/cli_commands.h"
#include "cli/process_setup.h"
#include "engine/engine.h"
#include "engine/engine_host.h"
#include "pak_version.h"

int main(int argc, char** argv)
{
    // Ctrl-C or a kill signal mid-run must not leave a half-written temporary file behind.
    InstallInterruptCleanup();
    KeepFreedMemoryForReuse();
    return PakMain(argc, argv, PAK_VERSION);
}
