// The pak console tool's entry point.
#include <cstdlib>
#include <cstring>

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
    // The benchmark's switch alone (make bench times a pack with and without the flush);
    // it gives up the promise that a power cut leaves the old archive or the new one.
    const char* bench_no_sync = getenv("PAK_BENCH_NO_SYNC");
    if (bench_no_sync && strcmp(bench_no_sync, "1") == 0)
        SetFileSyncSkipped(1);
    return PakMain(argc, argv, PAK_VERSION);
}
