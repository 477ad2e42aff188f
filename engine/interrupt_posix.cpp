// Removal of temporary files when the process is interrupted, on POSIX hosts.
#include <csignal>

#include "engine/temp_files.h"

static void OnInterrupt(int signal_number)
{
    RemoveTempFilesNow();
    // End the process as the signal would have, so the caller sees the usual status.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    raise(signal_number);
}

void InstallInterruptCleanup()
{
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int signal_number : signals) {
        struct sigaction action = {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
}
