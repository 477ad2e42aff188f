// The input dialog: a notice above one masked field, Enter confirms, closing cancels.
#include "ui/input_dialog.h"

#include <cstring>

#include "ui/resource_ids.h"
#include "ui/ui_texts.h"
#include "ui/window_helpers.h"

// Copies at most size - 1 bytes and always ends the copy.
static void CopyText(char* target, size_t size, const char* text)
{
    size_t length = text ? strnlen(text, size - 1) : 0;
    memcpy(target, text ? text : "", length);
    target[length] = '\0';
}

static void OnInitInput(HWND dialog, InputDialogTexts* texts)
{
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(texts));
    CenterOnScreen(dialog);
    SetWindowTextA(dialog, texts->caption);
    SetDlgItemTextA(dialog, IDC_INPUT_PROMPT, texts->prompt);
    SetDlgItemTextA(dialog, IDC_INPUT_VALUE, texts->value);
}

// 255 bytes of room: at most 254 characters come back.
static void OnConfirm(HWND dialog, InputDialogTexts* texts)
{
    GetDlgItemTextA(dialog, IDC_INPUT_VALUE, texts->value, 255);
    texts->confirmed = 1;
    EndDialog(dialog, IDOK);
}

INT_PTR CALLBACK InputDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    InputDialogTexts* texts = reinterpret_cast<InputDialogTexts*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        OnInitInput(dialog, reinterpret_cast<InputDialogTexts*>(lparam));
        return TRUE;  // the focus goes to the value field, its text selected
    case WM_COMMAND:
        // Escape's IDCANCEL is left alone: only closing the window cancels.
        if (LOWORD(wparam) == IDOK && texts) {
            OnConfirm(dialog, texts);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

int InputDialog(HWND owner, const char* caption, const char* prompt, char* value)
{
    InputDialogTexts texts = {};
    CopyText(texts.caption, sizeof texts.caption, caption);
    CopyText(texts.prompt, sizeof texts.prompt, prompt);
    CopyText(texts.value, sizeof texts.value, value);
    HINSTANCE instance = GetModuleHandleA(nullptr);
    DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_INPUT), owner, InputDialogProc,
                    reinterpret_cast<LPARAM>(&texts));
    int confirmed = texts.confirmed;
    if (confirmed)
        CopyText(value, 256, texts.value);
    WipeBytes(&texts, sizeof texts);
    return confirmed;
}

void PasswordPrompt(HWND owner, char* password)
{
    InputDialog(owner, kPasswordCaption, kPasswordPrompt, password);
}
