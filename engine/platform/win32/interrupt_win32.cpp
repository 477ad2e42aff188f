// Removal of temporary files when the console program is interrupted, on Windows.
#include <windows.h>

#include <cstring>

#include "engine/platform/temp_files.h"

// The note the handler writes; its length is 0 while it is being changed.
static char g_note[1024];
static volatile LONG g_note_length = 0;

void SetInterruptNote(const char* text)
{
    InterlockedExchange(&g_note_length, 0);
    size_t length = text ? strlen(text) : 0;
    if (length >= sizeof g_note)
        length = sizeof g_note - 1;
    if (length)
        memcpy(g_note, text, length);
    InterlockedExchange(&g_note_length, (LONG)length);
}

static DWORD WINAPI WriteNote(void*)
{
    DWORD length = (DWORD)InterlockedCompareExchange(&g_note_length, 0, 0);
    DWORD wrote = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), g_note, length, &wrote, nullptr);
    return 0;
}

// Ctrl-C, Ctrl-Break, a closed console window, log-off and shutdown all arrive here on a
// thread of their own. The run ends here, at once, with the status the system's own
// handler gives an interrupted program (STATUS_CONTROL_C_EXIT): left to the default
// handler, a host that does not end the process (Wine) lets the run go on to its end and
// exit 0, the archive written after all.
static BOOL WINAPI OnConsoleEvent(DWORD)
{
    RemoveTempFilesNow();
    // A standard error that nobody reads must not hold the process: the note gets a second.
    HANDLE writer = InterlockedCompareExchange(&g_note_length, 0, 0)
                        ? CreateThread(nullptr, 0, WriteNote, nullptr, 0, nullptr)
                        : nullptr;
    if (writer) {
        WaitForSingleObject(writer, 1000);
        CloseHandle(writer);
    }
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

void InstallInterruptCleanup()
{
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}
