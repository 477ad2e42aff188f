// Folder browser and open-file dialog behind the two "..." buttons.
#include "ui/browse_dialogs.h"

#include <commdlg.h>
#include <shlobj.h>

#include <cstring>

#include "ui/resource_ids.h"
#include "ui/run_command.h"
#include "ui/ui_texts.h"

static void SetField(HWND main_window, int id, const char* text)
{
    SetWindowTextA(GetDlgItem(main_window, id), text);
}

void BrowseFolder(HWND main_window, int mode)
{
    // Serves twice: the browser first writes the folder's display name here, then the full path
    // replaces it. When that conversion fails, the content is no path, hence the check of its
    // result.
    char path[MAX_PATH] = "";
    char title[128];
    strcpy(title, mode == kModePack ? kBrowseFolderPack : kBrowseFolderUnpack);

    BROWSEINFOA info = {};
    info.hwndOwner = main_window;
    info.pszDisplayName = path;
    info.lpszTitle = title;
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN | BIF_RETURNFSANCESTORS;
    LPITEMIDLIST item = SHBrowseForFolderA(&info);
    if (!item)
        return;
    BOOL got = SHGetPathFromIDListA(item, path);
    // The caller owns the returned item list, so it is freed before the early return below can
    // skip it.
    CoTaskMemFree(item);
    if (!got || !path[0])
        return;
    size_t length = strlen(path);
    // The path is known not to be empty here, so length - 1 is a valid index.
    if (path[length - 1] == '\\')
        path[length - 1] = '\0';  // a drive root "D:\" becomes "D:"
    SetField(main_window, mode == kModePack ? IDC_INPUT_PATH : IDC_OUTPUT_PATH, path);
}

void BrowseFile(HWND main_window, int mode)
{
    // The initial content is the file name the dialog offers at first.
    char path[MAX_PATH] = "unnamed.pak";
    char title[128];
    DWORD flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (mode == kModePack) {
        strcpy(title, kBrowseFilePack);
    } else {
        strcpy(title, kBrowseFileUnpack);
        flags |= OFN_FILEMUSTEXIST;
    }
    // One filter whose display text is its own pattern; the list ends in an empty string.
    static const char kFilter[] = "*.pak\0*.pak\0";

    OPENFILENAMEA dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = main_window;
    dialog.hInstance = GetModuleHandleA(nullptr);
    dialog.lpstrFilter = kFilter;
    dialog.lpstrFile = path;
    dialog.nMaxFile = sizeof path;
    dialog.lpstrTitle = title;
    dialog.Flags = flags;
    // Added when the user types no extension: "level" comes back as "level.pak".
    dialog.lpstrDefExt = "pak";
    // Zero means cancelled or failed; either way the field keeps its text.
    if (!GetOpenFileNameA(&dialog))
        return;
    // The reverse of BrowseFolder's choice: the archive is the output of a pack and the input of
    // an unpack.
    SetField(main_window, mode == kModePack ? IDC_OUTPUT_PATH : IDC_INPUT_PATH, path);
}
