// Removal of temporary files when the process is interrupted, on POSIX hosts.
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "engine/platform/temp_files.h"

// The note is written from the handler, so it lives in a fixed buffer; its length is 0
// while it is being changed.
static char g_note[1024];
static volatile sig_atomic_t g_note_length = 0;

void SetInterruptNote(const char* text)
{
    g_note_length = 0;
    size_t length = text ? strlen(text) : 0;
    if (length >= sizeof g_note)
        length = sizeof g_note - 1;
    if (length)
        memcpy(g_note, text, length);
    g_note_length = (sig_atomic_t)length;
}

// Writes the note, one write of at most 1023 bytes (less than a pipe takes at once). A
// closed standard error must not raise SIGPIPE into the handler again, and one that nobody
// reads must not hold the process: it waits a second for room at most.
static void WriteNote()
{
    size_t length = (size_t)g_note_length;
    if (length == 0)
        return;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    struct pollfd out = {STDERR_FILENO, POLLOUT, 0};
    if (poll(&out, 1, 1000) == 1 && (out.revents & POLLOUT))
        (void)!write(STDERR_FILENO, g_note, length);
}

static void OnInterrupt(int signal_number)
{
    RemoveTempFilesNow();
    WriteNote();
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
