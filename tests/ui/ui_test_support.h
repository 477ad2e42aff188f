// Helpers for the window tests: open the real dialogs, press keys through the dialog
// manager, answer message boxes, build drops, drive modal dialogs from a timer.
#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

// The main window from template 101, modeless so the test thread drives it; shown and
// with its posted messages handled. Destroyed (and the report sink removed) on scope end.
struct OpenMainWindow {
    HWND dialog;
    OpenMainWindow();
    ~OpenMainWindow();
    OpenMainWindow(const OpenMainWindow&) = delete;
    OpenMainWindow& operator=(const OpenMainWindow&) = delete;
    HWND Item(int id) const { return GetDlgItem(dialog, id); }
    std::string Text(int id) const;
    void SetText(int id, const std::string& text) const;
    void Click(int id) const;  // BM_CLICK on a button, as a mouse click
    void Command(int id) const;  // WM_COMMAND as the button would send it
};

// Handles every queued message of this thread through the dialog manager of `dialog`.
void PumpMessages(HWND dialog = nullptr);

// Gives `control` the focus and lets the dialog manager handle one key press on it, as
// the modal loop does. Returns 1 when the dialog manager took the key.
int PressKey(HWND dialog, HWND control, WPARAM key);

std::string WindowText(HWND window);
// How many whole lines of its font an edit control shows at once.
int VisibleLines(HWND edit);
// True once EndDialog was called on a modeless dialog: it hides the window.
bool DialogEnded(HWND dialog);

// One message box the program asked for.
struct ShownBox {
    HWND owner;
    std::string text;
    std::string caption;
    UINT flags;
    bool owner_shown;  // the owner window was there and visible when the box showed
};

// Answers every message box with OK while it lives, and keeps what each showed.
struct BoxCapture {
    std::vector<ShownBox> boxes;
    // How many boxes showed, for another thread to read while the window's thread runs.
    std::atomic<int> shown{0};
    BoxCapture();
    ~BoxCapture();
    BoxCapture(const BoxCapture&) = delete;
    BoxCapture& operator=(const BoxCapture&) = delete;
};

// A drop handle listing these paths (ANSI), as the shell gives it on WM_DROPFILES.
HDROP MakeDrop(const std::vector<std::string>& paths);

// Runs `open` (which shows a modal dialog and returns when it closes) while a thread timer
// plays `steps` one per tick inside the modal loop. Each step gets the modal dialog that
// shows. Returns the number of steps played.
int RunWithModalSteps(const std::function<void()>& open, const std::vector<std::function<void(HWND)>>& steps);

// Posts a key press (down and up) to a control, for a modal loop to handle.
void PostKey(HWND control, WPARAM key);

// A Windows path for a path the build system gave (a Unix path under Wine).
std::string HostPathToWindows(const std::string& path);
