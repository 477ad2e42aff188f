// The main window's dialog procedure and its handlers.
#include "ui/main_window.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cstring>
#include <string>

#include "report/report.h"
#include "report/report_window.h"
#include "ui/browse_dialogs.h"
#include "ui/input_dialog.h"
#include "ui/resource_ids.h"
#include "ui/run_command.h"
#include "ui/ui_texts.h"
#include "ui/window_helpers.h"

MainWindow g_main_window;

static void MakePushLikeToggle(HWND button)
{
    LONG style = GetWindowLongA(button, GWL_STYLE);
    SetWindowLongA(button, GWL_STYLE, style | BS_PUSHLIKE | BS_AUTOCHECKBOX);
}

// Leaves the run caption and the enabled controls as the template has them: SetMode is
// first called by a mode button.
static void OnInitDialog(HWND dialog)
{
    g_main_window.dialog = dialog;
    g_main_window.log = GetDlgItem(dialog, IDC_LOG);
    g_main_window.progress = GetDlgItem(dialog, IDC_PROGRESS);
    InstallWindowReport(g_main_window.log, g_main_window.progress);
    CenterOnScreen(dialog);
    SetWindowTextA(dialog, kTitle);
    HICON icon = LoadIconA(g_main_window.instance, MAKEINTRESOURCEA(IDI_PAKTOOL));
    PostMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    MakePushLikeToggle(GetDlgItem(dialog, IDC_MODE_UNPACK));
    MakePushLikeToggle(GetDlgItem(dialog, IDC_MODE_PACK));
    CheckDlgButton(dialog, IDC_MODE_PACK, BST_CHECKED);
    CheckDlgButton(dialog, IDC_MODE_UNPACK, BST_UNCHECKED);
    SetDlgItemTextA(dialog, IDC_NO_COMPRESS, kDefaultNoCompress);
    g_main_window.mode = kModePack;
    LogAppend(ProcessSink(), kWelcome);
}

static void OnDestroy()
{
    RemoveWindowReport();
    WipeBytes(g_main_window.password, sizeof g_main_window.password);
    g_main_window.dialog = nullptr;
    g_main_window.log = nullptr;
    g_main_window.progress = nullptr;
}

void SetMode(int mode)
{
    HWND dialog = g_main_window.dialog;
    int pack = mode == kModePack;
    g_main_window.mode = pack ? kModePack : kModeUnpack;
    SetDlgItemTextA(dialog, IDC_RUN, pack ? kRunPack : kRunUnpack);
    CheckDlgButton(dialog, IDC_MODE_PACK, pack ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_MODE_UNPACK, pack ? BST_UNCHECKED : BST_CHECKED);
    SetDlgItemTextA(dialog, IDC_INPUT_PATH, "");
    SetDlgItemTextA(dialog, IDC_OUTPUT_PATH, "");
    EnableWindow(GetDlgItem(dialog, IDC_NO_COMPRESS), pack);
    EnableWindow(GetDlgItem(dialog, IDC_PASSWORD), pack);
}

// The log is complete before the box shows over it.
static void ShowResult(void* context, const char* text, unsigned icon)
{
    FlushWindowLog();
    g_message_box(static_cast<HWND>(context), text, kMessageCaption, MB_OK | icon);
}

// Each field takes part whole: a path cut at a fixed length would name another file or
// folder, and the run would then report on that one (a success, even). A path longer
// than the system takes fails with the system's own error instead.
void OnRun()
{
    HWND dialog = g_main_window.dialog;
    std::string input = DialogItemText(dialog, IDC_INPUT_PATH);
    std::string output = DialogItemText(dialog, IDC_OUTPUT_PATH);
    std::string no_compress = DialogItemText(dialog, IDC_NO_COMPRESS);
    RunForm form = {g_main_window.mode, input.c_str(), output.c_str(), no_compress.c_str(), g_main_window.password};
    ResultBox box = {ShowResult, dialog};
    g_main_window.running = 1;
    g_main_window.close_held = 0;
    BeginWindowLogBatch();
    RunCommand(form, box);
    EndWindowLogBatch();
    g_main_window.running = 0;
    if (g_main_window.close_held) {
        g_main_window.close_held = 0;
        EndDialog(dialog, 0);
    }
}

// A path without an extension is taken for a folder; "pak" (this case only) for an archive.
void OnDropFiles(HDROP drop)
{
    HWND dialog = g_main_window.dialog;
    // The path's length first, so that a long one is taken whole, never cut.
    UINT length = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0) != 0 ? DragQueryFileA(drop, 0, nullptr, 0) : 0;
    std::string dropped(length + 1, '\0');
    if (length != 0 && DragQueryFileA(drop, 0, &dropped[0], length + 1) != 0) {
        dropped.resize(strlen(dropped.c_str()));
        const char* path = dropped.c_str();
        const char* extension = PathExtension(path);
        int pack = g_main_window.mode == kModePack;
        if (!extension)
            SetDlgItemTextA(dialog, pack ? IDC_INPUT_PATH : IDC_OUTPUT_PATH, path);
        else if (strcmp(extension, "pak") == 0)
            SetDlgItemTextA(dialog, pack ? IDC_OUTPUT_PATH : IDC_INPUT_PATH, path);
        else
            g_message_box(dialog, kInvalidDrop, kMessageCaption, MB_OK | MB_ICONERROR);
    }
    DragFinish(drop);
}

void ShowHelp()
{
    static const char kHelp[] =
        "\n  PAK Tool for Vantrel v2.3 \360\363\361 (2012)\n"
        "  PAK tool for the Vantrel engine, by its developers\n"
        "  See README.txt beside PakTool.exe (the release's readme)\n"
        "\n  PACK operation will create a .pak archive with all the files\n"
        "from the input folder, including the folder itself. All files will be\n"
        "compressed, except those with the specified extentions.\n"
        "  Do not compress files used intensively by the game,\n"
        "like streaming music or already compressed files.\n"
        "  Do not compress huge files because they are read entirely\n"
        "in memory at open time.\n"
        "\n  UNPACK operation will extract files from a .pak archive\n"
        "into the output folder.\n\n";
    g_message_box(g_main_window.dialog, kHelp, kHelpCaption, MB_OK);
}

// Returns 1 when the command id is one the window handles.
static int OnCommand(int id)
{
    HWND dialog = g_main_window.dialog;
    int mode = g_main_window.mode;
    switch (id) {
    case IDC_RUN: OnRun(); return 1;
    case IDC_EXIT: EndDialog(dialog, 0); return 1;
    case IDC_SHOW_HELP: ShowHelp(); return 1;
    case IDC_PASSWORD: PasswordPrompt(dialog, g_main_window.password); return 1;
    case IDC_MODE_PACK: SetMode(kModePack); return 1;
    case IDC_MODE_UNPACK: SetMode(kModeUnpack); return 1;
    case IDC_BROWSE_INPUT:
        if (mode == kModePack)
            BrowseFolder(dialog, mode);
        else
            BrowseFile(dialog, mode);
        return 1;
    case IDC_BROWSE_OUTPUT:
        if (mode == kModePack)
            BrowseFile(dialog, mode);
        else
            BrowseFolder(dialog, mode);
        return 1;
    }
    return 0;  // Escape's IDCANCEL among them: the window stays open
}

// While a run works the window still answers messages that are sent to it (see
// report_window.h), and another program may send a command or a drop: none may start
// anything in the middle of the run.
static int IgnoredDuringRun(UINT message, WPARAM wparam)
{
    if (!g_main_window.running)
        return 0;
    if (message == WM_DROPFILES)
        DragFinish(reinterpret_cast<HDROP>(wparam));
    return message == WM_COMMAND || message == WM_DROPFILES;
}

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
    if (IgnoredDuringRun(message, wparam))
        return TRUE;
    switch (message) {
    case WM_CLOSE:
        // A close during a run (another program's, a task manager's End task, the system
        // menu's) waits for the run and its result box: the window must not vanish while
        // the run goes on and its box shows over nothing.
        if (g_main_window.running)
            g_main_window.close_held = 1;
        else
            EndDialog(dialog, 0);
        return TRUE;
    case WM_INITDIALOG:
        OnInitDialog(dialog);
        return TRUE;
    case WM_COMMAND:
        return OnCommand(LOWORD(wparam)) ? TRUE : FALSE;
    case WM_DROPFILES:
        OnDropFiles(reinterpret_cast<HDROP>(wparam));
        return FALSE;
    case WM_DESTROY:
        OnDestroy();
        return FALSE;
    }
    return FALSE;
}

int RunMainWindow(HINSTANCE instance)
{
    InitCommonControls();
    g_main_window.instance = instance;
    DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_MAIN_WINDOW), nullptr, MainDialogProc, 0);
    WipeBytes(g_main_window.password, sizeof g_main_window.password);
    return 0;
}
