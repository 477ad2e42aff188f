// The "..." buttons: the shell's folder browser and the open-file dialog fill a path field.
#pragma once
#include <windows.h>

// Lets the user pick a folder; puts its path (no final backslash) into the input field in
// Pack mode, the output field in Unpack mode. Cancelling changes nothing.
void BrowseFolder(HWND main_window, int mode);

// Lets the user pick an archive; puts its full path into the output field in Pack mode
// (the file may be new), the input field in Unpack mode (it must exist).
void BrowseFile(HWND main_window, int mode);
