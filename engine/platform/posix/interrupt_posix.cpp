// Removal of temporary files when the process is interrupted, on POSIX hosts.
#include <csignal>

#include "engine/platform/temp_files.h"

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
    // Signals that end the process: an interrupt or quit key, a kill, a closed terminal,
    // and a write to a pipe nobody reads any more (the log piped into `head`).
    const int signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE};
    for (int signal_number : signals) {
        struct sigaction action = {};
        // A signal ignored when the process started (nohup, a caller that ignores SIGPIPE)
        // stays ignored: the caller asked that it not end the run.
        if (sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            continue;
        action = {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
    // A write past the file size limit (ulimit -f) fails with EFBIG, whose reason the run
    // reports as for any failed write, instead of ending the process with a file half made.
    signal(SIGXFSZ, SIG_IGN);
}
