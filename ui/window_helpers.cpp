// Centring a window, finding a path's extension, a control's whole text, the message-box hook.
#include "ui/window_helpers.h"

#include <cstring>

// Wraps Win32 calls for the dialogs and the run command, keeping no state but this pointer, which
// callers read at each box, so a replacement acts from the next one.
MessageBoxFunction g_message_box = MessageBoxA;

void CenterOnScreen(HWND window)
{
    int screen_width = GetSystemMetrics(SM_CXSCREEN);
    int screen_height = GetSystemMetrics(SM_CYSCREEN);
    RECT rect;
    if (!GetWindowRect(window, &rect))
        return;
    // A 400-pixel window on a 1920-pixel screen gets x = 960 - 200 = 760; one wider than the
    // screen gets a negative x.
    int x = screen_width / 2 - (rect.right - rect.left) / 2;
    int y = screen_height / 2 - (rect.bottom - rect.top) / 2;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER);
}

std::string DialogItemText(HWND dialog, int id)
{
    HWND item = GetDlgItem(dialog, id);
    int length = item ? GetWindowTextLengthA(item) : 0;
    if (length <= 0)
        return std::string();
    // The length may overestimate the text; what is copied is what it holds.
    std::string text((size_t)length + 1, '\0');
    // The count returned excludes the terminator, so the resize drops it and any excess length.
    UINT got = GetDlgItemTextA(dialog, id, &text[0], length + 1);
    text.resize(got);
    return text;
}

const char* PathExtension(const char* path)
{
    if (!path)
        return nullptr;
    const char* dot = strrchr(path, '.');
    // "tiles." gives null too, which OnDropFiles takes for a folder.
    if (!dot || !dot[1])
        return nullptr;
    return dot + 1;
}

std::string SystemErrorText(DWORD code)
{
    char text[512];
    // Inserts stay unexpanded because no arguments are passed for them.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
    // On failure length is 0, so the unset buffer is not read and the numbered fallback applies.
    std::string result(text, length);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ' ||
                               result.back() == '.'))
        result.pop_back();
    return result.empty() ? "error " + std::to_string((unsigned long)code) : result;
}
