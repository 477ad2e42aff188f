// Small helpers of the window program: centring, path extension, control texts, message boxes.
#pragma once
#include <windows.h>

#include <string>

#include "engine/engine.h"

// Moves the window so that it is centred on the primary screen; its size is kept.
void CenterOnScreen(HWND window);

// The text after the last dot of the whole path, or null when there is no dot or
// nothing follows it. The result points into path.
const char* PathExtension(const char* path);

// The system's text for an error code (GetLastError), without its closing line break and
// full stop; "error N" when the system has none.
std::string SystemErrorText(DWORD code);

// The whole text of a dialog control, however long (a fixed buffer would cut it).
std::string DialogItemText(HWND dialog, int id);

// Every message box of the program goes through this (MessageBoxA by default); tests
// replace it to answer the boxes and check their texts.
typedef int(WINAPI* MessageBoxFunction)(HWND owner, const char* text, const char* caption, UINT flags);
extern MessageBoxFunction g_message_box;

