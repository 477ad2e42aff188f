// Helpers for the window tests.
#include "ui_test_support.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

#include "ui/main_window.h"
#include "ui/resource_ids.h"
#include "ui/window_helpers.h"

// Drives the program's real dialogs from the test's own thread. OpenMainWindow creates the main
// dialog modeless and empties the message queue after each click, so tests see the settled state.
// A click that opens a modal dialog does not return until it closes, so RunWithModalSteps starts a
// timer first, and the dialog's own loop then delivers the ticks that play the steps. Steps and
// box capture are kept in file-wide variables because the Win32 callbacks carry no context for
// them, so one of each can be active at a time.
OpenMainWindow::OpenMainWindow()
{
    InitCommonControls();  // the progress bar's class, as the entry point does
    g_main_window.instance = GetModuleHandleA(nullptr);
    dialog = CreateDialogParamA(g_main_window.instance, MAKEINTRESOURCEA(IDD_MAIN_WINDOW), nullptr, MainDialogProc, 0);
    if (dialog) {
        ShowWindow(dialog, SW_SHOW);
        UpdateWindow(dialog);
        PumpMessages(dialog);
    }
}

OpenMainWindow::~OpenMainWindow()
{
    if (dialog)
        DestroyWindow(dialog);
    PumpMessages();
}

std::string OpenMainWindow::Text(int id) const
{
    return WindowText(Item(id));
}

void OpenMainWindow::SetText(int id, const std::string& text) const
{
    SetDlgItemTextA(dialog, id, text.c_str());
}

void OpenMainWindow::Click(int id) const
{
    SendMessageA(Item(id), BM_CLICK, 0, 0);
    PumpMessages(dialog);
}

// Goes straight to the dialog, so a disabled button does not hold it back.
void OpenMainWindow::Command(int id) const
{
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(id)));
    PumpMessages(dialog);
}

void PumpMessages(HWND dialog)
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // IsDialogMessageA has already dispatched what it accepts; dispatching again would handle
        // the message twice.
        if (dialog && IsDialogMessageA(dialog, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

int PressKey(HWND dialog, HWND control, WPARAM key)
{
    SetFocus(control);
    MSG msg = {};
    msg.hwnd = control;
    msg.message = WM_KEYDOWN;
    msg.wParam = key;
    msg.lParam = 1;
    int taken = IsDialogMessageA(dialog, &msg) ? 1 : 0;
    if (!taken) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    PumpMessages(dialog);
    return taken;
}

int VisibleLines(HWND edit)
{
    RECT client;
    GetClientRect(edit, &client);
    TEXTMETRICA metrics;
    HDC dc = GetDC(edit);
    // A fresh device context carries the system font, so the control's own font is selected before
    // measuring.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(edit, WM_GETFONT, 0, 0)));
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(edit, dc);
    // Integer division drops a partly visible line: 100 pixels at 16 per line give 6.
    return (client.bottom - client.top) / metrics.tmHeight;
}

std::string WindowText(HWND window)
{
    int length = GetWindowTextLengthA(window);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    int got = GetWindowTextA(window, &text[0], length + 1);
    // The reported length can exceed the real one, so the string is cut to what was copied.
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

bool DialogEnded(HWND dialog)
{
    return !IsWindow(dialog) || !IsWindowVisible(dialog);
}

static BoxCapture* g_box_capture;

static int WINAPI CaptureBox(HWND owner, const char* text, const char* caption, UINT flags)
{
    bool owner_shown = owner && IsWindow(owner) && IsWindowVisible(owner);
    g_box_capture->boxes.push_back(ShownBox{owner, text ? text : "", caption ? caption : "", flags, owner_shown});
    g_box_capture->shown++;
    return IDOK;
}

// The target is set before the hook and cleared after it, so CaptureBox finds a capture whenever
// it is called.
BoxCapture::BoxCapture()
{
    g_box_capture = this;
    g_message_box = CaptureBox;
}

BoxCapture::~BoxCapture()
{
    g_message_box = MessageBoxA;
    g_box_capture = nullptr;
}

// Lays out the header, each name with its terminator, and one more zero that ends the list:
// "a.txt" and "b" need 6 + 2 + 1 = 9 bytes. Nothing here frees the block.
HDROP MakeDrop(const std::vector<std::string>& paths)
{
    size_t names = 1;
    for (const std::string& path : paths)
        names += path.size() + 1;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + names);
    char* bytes = static_cast<char*>(GlobalLock(memory));
    DROPFILES* header = reinterpret_cast<DROPFILES*>(bytes);
    header->pFiles = sizeof(DROPFILES);
    header->fWide = FALSE;
    char* p = bytes + sizeof(DROPFILES);
    for (const std::string& path : paths) {
        memcpy(p, path.c_str(), path.size() + 1);
        p += path.size() + 1;
    }
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

struct ModalSteps {
    const std::vector<std::function<void(HWND)>>* steps;
    size_t next;
    UINT_PTR timer;
};

static ModalSteps g_modal_steps;

// The visible, enabled dialog of this thread other than the main window: the one the modal
// loop runs. A modal dialog shows only once its loop first goes idle, so early ticks find
// none and wait.
static BOOL CALLBACK FindActiveModal(HWND window, LPARAM found)
{
    char window_class[16];
    GetClassNameA(window, window_class, sizeof window_class);
    if (window != g_main_window.dialog && strcmp(window_class, "#32770") == 0 && IsWindowVisible(window) &&
        IsWindowEnabled(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

static void CALLBACK PlayModalStep(HWND, UINT, UINT_PTR, DWORD)
{
    if (g_modal_steps.next >= g_modal_steps.steps->size()) {
        KillTimer(nullptr, g_modal_steps.timer);
        return;
    }
    HWND modal = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindActiveModal, reinterpret_cast<LPARAM>(&modal));
    // The index moves on before the step runs, so a tick arriving during a step cannot replay it.
    if (modal)
        (*g_modal_steps.steps)[g_modal_steps.next++](modal);
}

int RunWithModalSteps(const std::function<void()>& open, const std::vector<std::function<void(HWND)>>& steps)
{
    g_modal_steps.steps = &steps;
    g_modal_steps.next = 0;
    // Without a window the system picks the timer id, so the returned one is kept for KillTimer.
    g_modal_steps.timer = SetTimer(nullptr, 0, 50, PlayModalStep);
    open();
    // The dialog usually closes before a tick finds the list used up, so the timer is stopped
    // here, while steps is still valid.
    KillTimer(nullptr, g_modal_steps.timer);
    return static_cast<int>(g_modal_steps.next);
}

void PostKey(HWND control, WPARAM key)
{
    PostMessageA(control, WM_KEYDOWN, key, 1);
    PostMessageA(control, WM_KEYUP, key, 0xC0000001);
}

// "/home/a" becomes "Z:\home\a"; an empty path or one without a leading slash is returned
// unchanged.
std::string HostPathToWindows(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return path;
    std::string windows = "Z:" + path;
    for (char& c : windows)
        if (c == '/')
            c = '\\';
    return windows;
}
