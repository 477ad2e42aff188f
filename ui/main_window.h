// The main window (dialog template 101): mode switch, run, drops, help.
#pragma once
#include <windows.h>

// The one main window of the process, alive while its dialog is.
struct MainWindow {
    HINSTANCE instance;
    HWND dialog;
    HWND log;
    HWND progress;
    int mode;            // kModePack or kModeUnpack
    int running;         // a run works: commands and drops that reach the window are ignored
    int close_held;      // a close came during the run: the window closes once the run ends
    char password[256];  // the archive password; wiped when the dialog goes away
};

extern MainWindow g_main_window;

// The dialog procedure of template 101.
INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// Runs the window as a modal dialog until it is closed; always returns 0.
int RunMainWindow(HINSTANCE instance);

// Switches the window to a mode: run caption, pressed button, empty path fields, and the
// no-compress field and password button enabled in Pack mode only.
void SetMode(int mode);

// The run button: reads the fields and runs the command.
void OnRun();

// Fills a path field from the first item dropped onto the window; frees the drop.
void OnDropFiles(HDROP drop);

// The help box.
void ShowHelp();
