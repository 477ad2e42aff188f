// Entry point of PakTool.exe: runs the main window.
#include <windows.h>

#include "ui/main_window.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    return RunMainWindow(instance);
}
