// Removal of temporary files when the console program is interrupted, on Windows.
#include <windows.h>

#include "engine/platform/temp_files.h"

// Ctrl-C, Ctrl-Break, a closed console window, log-off and shutdown all arrive here on a
// thread of their own. The run ends here, at once, with the status the system's own
// handler gives an interrupted program (STATUS_CONTROL_C_EXIT): left to the default
// handler, a host that does not end the process (Wine) lets the run go on to its end and
// exit 0, the archive written after all.
static BOOL WINAPI OnConsoleEvent(DWORD)
{
    RemoveTempFilesNow();
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

void InstallInterruptCleanup()
{
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}
