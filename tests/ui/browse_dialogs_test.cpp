// The "..." buttons: the platform's pickers fill the field of the mode, with the titles,
// the proposed name and the default extension the program sets.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "support/test_support.h"
#include "ui/resource_ids.h"
#include "ui_test_support.h"

namespace {

const char kFilePackTitle[] =  // "choose the archive to pack the files into"
    "\342\373\341\345\360\350\362\345 \340\360\365\350\342 \344\353\377 "
    "\363\357\340\352\356\342\352\350 \364\340\351\353\356\342";

// The file-name box of the open-file dialog (a combo box in the Explorer look).
HWND FileNameBox(HWND dialog)
{
    HWND box = GetDlgItem(dialog, 0x47C);
    return box ? box : GetDlgItem(dialog, 0x480);
}

struct PickerSeen {
    std::string title;
    std::string proposed;
};

TEST(BrowseFile, PackModeProposesUnnamedAndTakesANewFile)
{
    TempDir temp;
    OpenMainWindow window;
    window.SetText(IDC_INPUT_PATH, "C:\\keep");
    window.SetText(IDC_OUTPUT_PATH, "C:\\previous.pak");
    PickerSeen seen;
    // A new file in an existing folder. (Windows also adds the default extension "pak" to a
    // name typed without one; Wine's dialog does that only for files that exist.)
    std::string typed = temp.path + "\\fresh.pak";
    int played = RunWithModalSteps([&] { window.Click(IDC_BROWSE_OUTPUT); },
                                   {[&](HWND dialog) {
                                        seen.title = WindowText(dialog);
                                        seen.proposed = WindowText(FileNameBox(dialog));
                                        SetWindowTextA(FileNameBox(dialog), typed.c_str());
                                    },
                                    [](HWND dialog) { PostMessageA(dialog, WM_COMMAND, IDOK, 0); }});
    EXPECT_EQ(played, 2);
    EXPECT_EQ(seen.title, kFilePackTitle);
    EXPECT_EQ(seen.proposed, "unnamed.pak");
    EXPECT_EQ(window.Text(IDC_OUTPUT_PATH), typed);
    EXPECT_EQ(window.Text(IDC_INPUT_PATH), "C:\\keep");
}

TEST(BrowseFile, CancelLeavesBothFields)
{
    OpenMainWindow window;
    window.Click(IDC_MODE_UNPACK);
    window.SetText(IDC_INPUT_PATH, "C:\\in.pak");
    window.SetText(IDC_OUTPUT_PATH, "C:\\out");
    std::string title;
    RunWithModalSteps([&] { window.Click(IDC_BROWSE_INPUT); },
                      {[&](HWND dialog) {
                          title = WindowText(dialog);
                          PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
                      }});
    EXPECT_EQ(title, "\302\373\341\345\360\350\362\345 \364\340\351\353 \344\353\377 "
                     "\360\340\361\357\340\352\356\342\352\350");  // "choose the file to unpack"
    EXPECT_EQ(window.Text(IDC_INPUT_PATH), "C:\\in.pak");
    EXPECT_EQ(window.Text(IDC_OUTPUT_PATH), "C:\\out");
}

// The folder browser gives a drive root with its backslash; the field gets "C:".
TEST(BrowseFolder, DriveRootLosesItsBackslashAndOtherFoldersKeepTheirPath)
{
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);  // an existing folder near the root
    struct Case {
        int mode;
        int button;
        int field;
        std::string pick;
        std::string expected;
    } cases[] = {
        {0, IDC_BROWSE_INPUT, IDC_INPUT_PATH, "C:\\", "C:"},
        {1, IDC_BROWSE_OUTPUT, IDC_OUTPUT_PATH, windows, windows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pick);
        OpenMainWindow window;
        window.Click(c.mode == 0 ? IDC_MODE_PACK : IDC_MODE_UNPACK);
        // The tree fills itself in while the dialog opens: select again a tick later.
        auto select = [&c](HWND dialog) {
            SendMessageA(dialog, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(c.pick.c_str()));
        };
        RunWithModalSteps([&] { window.Click(c.button); },
                          {select, select, [](HWND dialog) { PostMessageA(dialog, WM_COMMAND, IDOK, 0); }});
        EXPECT_EQ(window.Text(c.field), c.expected);
        EXPECT_EQ(window.Text(c.field == IDC_INPUT_PATH ? IDC_OUTPUT_PATH : IDC_INPUT_PATH), "");
    }
}

}  // namespace
