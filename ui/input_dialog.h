// The modal text-input dialog (template 103) and the password prompt built on it.
#pragma once
#include <windows.h>

// What the dialog shows and edits while it is open.
struct InputDialogTexts {
    char caption[128];
    char prompt[256];
    char value[256];
    int confirmed;  // set when the user pressed Enter
};

// The dialog procedure of template 103; its initial parameter is an InputDialogTexts*.
INT_PTR CALLBACK InputDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// Shows the dialog modal to owner. On confirmation writes at most 254 characters into
// value (256 bytes) and returns 1; when the window is closed returns 0 and leaves value.
int InputDialog(HWND owner, const char* caption, const char* prompt, char* value);

// The password button's action: edits the archive password (256 bytes) in place.
void PasswordPrompt(HWND owner, char* password);
