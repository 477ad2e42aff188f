// PakTool.exe started as a user starts it: fill both paths, press Enter, answer the box,
// switch to Unpack and do it again, close; the results match the engine's own.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "engine/packing/packer.h"
#include "engine/unpacking/unpacker.h"
#include "support/test_support.h"
#include "ui/resource_ids.h"
#include "ui_test_support.h"

namespace {

// Windows-1251 bytes, compared as they are with the window's text. It must match the caption set
// at run time, not the one stored in the template.
const char kTitle[] = "PAK Vantrel v2.3 \360\363\361";

// Carries the search through the LPARAM of EnumWindows: process and caption go in, window comes
// out and stays null when nothing matched.
struct Found {
    DWORD process;
    const char* caption;
    HWND window;
};

// Returning FALSE ends the enumeration at the first match. EnumWindows then reports FALSE as well,
// so callers look at found->window and not at its result.
BOOL CALLBACK MatchWindow(HWND window, LPARAM context)
{
    Found* found = reinterpret_cast<Found*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char window_class[32];
    GetClassNameA(window, window_class, sizeof window_class);
    // "#32770" is the system's dialog class, shared by the main window and message boxes; only the
    // caption tells them apart. It is compared last, so text is fetched just from visible dialogs
    // of the right process.
    if (process == found->process && strcmp(window_class, "#32770") == 0 && IsWindowVisible(window) &&
        WindowText(window) == found->caption) {
        found->window = window;
        return FALSE;
    }
    return TRUE;
}

// Waits up to 30 s for a visible dialog of that process with that caption.
HWND WaitForDialog(DWORD process, const char* caption)
{
    for (int i = 0; i < 300; i++) {
        Found found = {process, caption, nullptr};
        EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&found));
        if (found.window)
            return found.window;
        Sleep(100);
    }
    return nullptr;
}

// Waits at most 10 s and then returns without reporting. Both message boxes have the caption
// "PAK", so the second AnswerBox could find the first box again if it were still on screen.
void WaitUntilGone(HWND window)
{
    for (int i = 0; i < 100 && IsWindow(window) && IsWindowVisible(window); i++)
        Sleep(100);
}

// Text of a message box of another process, then OK.
std::string AnswerBox(DWORD process)
{
    // A missing box becomes a text that fails the later comparison, so the test still goes on to
    // close the program.
    HWND box = WaitForDialog(process, "PAK");
    if (!box)
        return "(no box)";
    char text[512] = "";
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);  // the message box's text control
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    WaitUntilGone(box);
    return text;
}

// WM_SETTEXT is sent directly because SetWindowText cannot change a control that belongs to
// another process.
void SetField(HWND dialog, int id, const std::string& text)
{
    SendMessageA(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// The folder comes without a trailing backslash: "C:\\t\\tests.exe" gives "C:\\t". PakTool.exe has
// to lie beside the test program.
std::string ExeFolder()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of('\\'));
}

// Saves the window's part of the X screen as a PNG, through a host script (Wine only).
void SaveScreenshot(HWND window, const std::string& name)
{
#if defined(PAK_SCREENSHOT_SCRIPT) && defined(PAK_SCREENSHOT_DIR)
    // Width x height + left + top: a window from (100, 50) to (460, 430) gives "360x380+100+50".
    RECT rect;
    GetWindowRect(window, &rect);
    std::string geometry = std::to_string(rect.right - rect.left) + "x" + std::to_string(rect.bottom - rect.top) +
                           "+" + std::to_string(rect.left) + "+" + std::to_string(rect.top);
    std::string command = std::string("/bin/sh ") + PAK_SCREENSHOT_SCRIPT + " " + PAK_SCREENSHOT_DIR + "/" + name +
                          " " + geometry;
    std::string saved = HostPathToWindows(std::string(PAK_SCREENSHOT_DIR) + "/" + name);
    // The file's appearance is the only sign that the script has finished, so a picture left from
    // an earlier run would end the wait at once.
    DeleteFileA(saved.c_str());
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    ASSERT_TRUE(CreateProcessA("Z:\\bin\\sh", &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &info))
        << "could not start the screenshot script, error " << GetLastError();
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    // Wine cannot wait for a host process; the script moves the picture into place last.
    for (int i = 0; i < 300 && !FileExists(saved); i++)
        Sleep(100);
    EXPECT_TRUE(FileExists(saved)) << saved;
#else
    (void)window;
    (void)name;
#endif
}

// theme.ogg has an extension from the no-compress list and the other files do not, so both kinds
// of entry pass through the archive, along with nested folders.
void MakeTiles(const std::string& folder)
{
    WriteBytes(folder + "/Readme.TXT", "PAK tool test data\r\n");
    WriteBytes(folder + "/music/theme.ogg", std::string(4000, 'm'));
    WriteBytes(folder + "/gfx/tiles.bmp", std::string(9000, '\x22'));
    WriteBytes(folder + "/gfx/ui/font.dat", "font");
    WriteBytes(folder + "/levels/level1.map", std::string(1200, 'l'));
}

// The program runs in its own process and is driven through window messages alone. The box texts
// are kept and compared after it has ended.
TEST(EndToEnd, PackAndUnpackThroughTheProgram)
{
    TempDir temp;
    MakeTiles(temp.Sub("tiles"));
    MakeFolders(temp.Sub("out"));
    std::string archive = temp.path + "\\game.pak";

    std::string program = ExeFolder() + "\\PakTool.exe";
    std::string command_line = "\"" + program + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    ASSERT_TRUE(CreateProcessA(program.c_str(), &command_line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &info))
        << program;
    // Returns when the program waits for input, which does not promise a visible window;
    // WaitForDialog covers the rest.
    WaitForInputIdle(info.hProcess, 20000);
    HWND main = WaitForDialog(info.dwProcessId, kTitle);
    ASSERT_NE(main, nullptr);

    SetField(main, IDC_INPUT_PATH, temp.path + "\\tiles");
    SetField(main, IDC_OUTPUT_PATH, archive);
    PostKey(GetDlgItem(main, IDC_OUTPUT_PATH), VK_RETURN);
    std::string pack_box = AnswerBox(info.dwProcessId);
    Sleep(300);
    if (RunningUnderWine())
        SaveScreenshot(main, "main-window.png");

    // Sent, not posted, so the switch is complete before the next lines. It empties both path
    // fields, hence the paths are filled afterwards.
    SendMessageA(GetDlgItem(main, IDC_MODE_UNPACK), BM_CLICK, 0, 0);
    SetField(main, IDC_INPUT_PATH, archive);
    SetField(main, IDC_OUTPUT_PATH, temp.path + "\\out");
    PostKey(GetDlgItem(main, IDC_INPUT_PATH), VK_RETURN);
    std::string unpack_box = AnswerBox(info.dwProcessId);

    PostMessageA(main, WM_CLOSE, 0, 0);
    // A value that cannot pass for success if the exit code is never filled in.
    DWORD exit_code = 1234;
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 20000), WAIT_OBJECT_0);
    GetExitCodeProcess(info.hProcess, &exit_code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);

    EXPECT_EQ(pack_box, "\323\357\340\352\356\342\352\340 \347\340\342\345\360\370\345\355\340!");
    EXPECT_EQ(unpack_box, "\320\340\361\357\340\352\356\342\352\340 \347\340\342\345\360\370\345\355\340!");
    EXPECT_EQ(exit_code, 0u);

    // The engine called directly on the same folder gives the same archive and files.
    ReportCapture quiet;
    {
        // The relative names resolve against the temp folder. The extension list equals the
        // window's default, without which the archives could not be expected to match byte for
        // byte.
        CurrentDirGuard here(temp.path);
        ASSERT_EQ(PackFolder("tiles", "direct.pak", "wav ogg ym jpg png zip", ""), 1);
    }
    EXPECT_EQ(ReadBytes(archive), ReadBytes(temp.Sub("direct.pak")));
    MakeFolders(temp.Sub("direct"));
    {
        // UnpackArchive is given no output folder; the files land in the current one.
        CurrentDirGuard there(temp.Sub("direct"));
        ASSERT_EQ(UnpackArchive(archive.c_str()), 1);
    }
    std::vector<std::string> tree = ListTree(temp.Sub("out"));
    EXPECT_EQ(tree, ListTree(temp.Sub("direct")));
    // The archive keeps the folder name, so out holds tiles and its contents: five files and four
    // folders make 9 entries in the source and 10 here.
    EXPECT_EQ(tree.size(), ListTree(temp.Sub("tiles")).size() + 1);  // plus the folder itself
    for (const char* name : {"readme.txt", "music/theme.ogg", "gfx/tiles.bmp", "gfx/ui/font.dat",
                                    "levels/level1.map"})
        EXPECT_EQ(ReadBytes(temp.Sub(std::string("out/tiles/") + name)), ReadBytes(temp.Sub(std::string("direct/tiles/") + name))) << name;
}

}  // namespace
