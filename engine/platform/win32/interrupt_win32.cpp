// Removal of temporary files when the console program is interrupted, on Windows.
#include <windows.h>

#include "engine/platform/temp_files.h"

// Ctrl-C, Ctrl-Break, a closed console window, log-off and shutdown all arrive here on a
// thread of their own; returning FALSE lets the default handler end the process.
static BOOL WINAPI OnConsoleEvent(DWORD)
{
    RemoveTempFilesNow();
    return FALSE;
}

void InstallInterruptCleanup()
{
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}
