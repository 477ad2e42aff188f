// The main window as the user meets it: layout, start state, modes, keys, drops, help.
#include <gtest/gtest.h>
#include <windows.h>

#include "ui/main_window.h"
#include "ui/resource_ids.h"
#include "ui/run_command.h"
#include "ui/window_helpers.h"
#include "ui_test_support.h"

namespace {

// The captions are Windows-1251 bytes in octal, which keeps them independent of the encoding of
// the source file.
const char kPackCaption[] = "\323\317\300\312\316\302\300\322\334";          // "pack"
const char kUnpackCaption[] = "\320\300\321\317\300\312\316\302\300\322\334";  // "unpack"
// Shown only until a mode button is clicked; from then on the button reads "PACK" or "UNPACK".
const char kStartCaption[] = "\317\323\321\312";                             // "start"

// Positions and sizes are dialog units, not pixels. A null caption skips the text check, while ""
// demands an empty control.
struct ControlLayout {
    int id;
    const char* window_class;
    const char* caption;  // null: not checked
    int x, y, width, height;
};

// Where the controls stand once created (the template itself is checked byte for byte in
// dialog_template_test.cpp).
const ControlLayout kLayout[] = {
    {IDC_RUN, "Button", kStartCaption, 10, 221, 50, 16},
    {IDC_EXIT, "Button", "\302\333\325\316\304", 124, 221, 50, 16},
    {IDC_LOG, "Edit", nullptr, 10, 98, 220, 102},
    {IDC_SHOW_HELP, "Button", "\317\316\314\316\331\334", 180, 221, 50, 16},
    {IDC_INPUT_PATH, "Edit", "", 40, 30, 170, 14},
    {IDC_OUTPUT_PATH, "Edit", "", 40, 50, 170, 14},
    {IDC_BROWSE_INPUT, "Button", "...", 216, 30, 14, 14},
    {IDC_BROWSE_OUTPUT, "Button", "...", 216, 50, 14, 14},
    {IDC_NO_COMPRESS, "Edit", "wav ogg ym jpg png zip", 100, 70, 110, 14},
    {IDC_PROGRESS, "msctls_progress32", nullptr, 10, 205, 220, 12},
    {IDC_PASSWORD, "Button", "\317\300\320\316\313\334", 66, 221, 50, 16},
};

// Screen coordinates turned into the dialog's client coordinates. The rectangle is passed as two
// points, so both corners are moved.
RECT ClientRectOf(HWND dialog, HWND control)
{
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

TEST(MainWindow, ControlsStandWhereTheTemplatePutsThem)
{
    OpenMainWindow window;
    ASSERT_NE(window.dialog, nullptr);
    for (const ControlLayout& control : kLayout) {
        SCOPED_TRACE(control.id);
        HWND item = window.Item(control.id);
        ASSERT_NE(item, nullptr);
        char window_class[64];
        GetClassNameA(item, window_class, sizeof window_class);
        EXPECT_STRCASEEQ(window_class, control.window_class);
        if (control.caption) {
            EXPECT_EQ(WindowText(item), control.caption);
        }
        // The dialog manager converts position and size separately.
        RECT units = {control.x, control.y, control.width, control.height};
        // Width and height stand in the right and bottom members so that they are scaled on their
        // own. The corner x + width can round differently: with a base width of 7 pixels, 10 units
        // become 18 and 50 become 88, together 106, but 60 units become 105.
        MapDialogRect(window.dialog, &units);
        RECT actual = ClientRectOf(window.dialog, item);
        EXPECT_EQ(actual.left, units.left);
        EXPECT_EQ(actual.top, units.top);
        EXPECT_EQ(actual.right - actual.left, units.right);
        EXPECT_EQ(actual.bottom - actual.top, units.bottom);
        EXPECT_TRUE(IsWindowVisible(item));
    }
    // The labels carry no id; find them by their texts.
    EXPECT_NE(FindWindowExA(window.dialog, nullptr, "Static", "\316\362\352\363\344\340"), nullptr);  // "from"
    EXPECT_NE(FindWindowExA(window.dialog, nullptr, "Static", "\312\363\344\340"), nullptr);          // "to"
    EXPECT_NE(FindWindowExA(window.dialog, nullptr, "Static",
                            "\315\345\352\356\354\357\360\345\361\361\350\360\356\342\340\362\374:"),
              nullptr);  // "do not compress:"

    LONG style = GetWindowLongA(window.dialog, GWL_STYLE);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);
    // Needed for drops from Explorer to arrive. The drop tests below send WM_DROPFILES themselves
    // and would pass without this style.
    EXPECT_TRUE(GetWindowLongA(window.dialog, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
}

// Covers what the program sets up on top of the template: caption, mode, welcome text and the look
// of the mode buttons.
TEST(MainWindow, StartsInPackModeWithWelcome)
{
    OpenMainWindow window;
    EXPECT_EQ(WindowText(window.dialog), "PAK Vantrel v2.3 \360\363\361");
    EXPECT_EQ(g_main_window.mode, kModePack);
    EXPECT_EQ(IsDlgButtonChecked(window.dialog, IDC_MODE_PACK), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(window.dialog, IDC_MODE_UNPACK), BST_UNCHECKED);
    EXPECT_EQ(window.Text(IDC_MODE_PACK), kPackCaption);
    EXPECT_EQ(window.Text(IDC_MODE_UNPACK), kUnpackCaption);
    EXPECT_EQ(window.Text(IDC_RUN), kStartCaption);
    EXPECT_EQ(window.Text(IDC_LOG), "Welcome!");
    EXPECT_EQ(window.Text(IDC_INPUT_PATH), "");
    EXPECT_EQ(window.Text(IDC_OUTPUT_PATH), "");
    EXPECT_TRUE(IsWindowEnabled(window.Item(IDC_NO_COMPRESS)));
    EXPECT_TRUE(IsWindowEnabled(window.Item(IDC_PASSWORD)));
    for (int id : {IDC_MODE_PACK, IDC_MODE_UNPACK}) {
        LONG style = GetWindowLongA(window.Item(id), GWL_STYLE);
        EXPECT_EQ(style & BS_PUSHLIKE, BS_PUSHLIKE);
        // The button type is a number in the low bits, not a set of flags, so it is compared under
        // the mask. A plain bit test for BS_AUTOCHECKBOX (3) would also accept BS_DEFPUSHBUTTON
        // (1).
        EXPECT_EQ(style & BS_TYPEMASK, BS_AUTOCHECKBOX);
    }
    // The start button is the first tab stop in the template, so it has the focus when the dialog
    // opens.
    EXPECT_EQ(GetFocus(), window.Item(IDC_RUN));
    // The posted icon has arrived.
    EXPECT_NE(SendMessageA(window.dialog, WM_GETICON, ICON_BIG, 0), 0);
}

// Measured against the whole screen, taskbar included, and each half is rounded down separately.
// On a screen 1366 wide a window of 361 stands at 683 - 180 = 503, whereas (1366 - 361) / 2 would
// give 502.
TEST(MainWindow, IsCentredOnThePrimaryScreen)
{
    OpenMainWindow window;
    RECT rect;
    GetWindowRect(window.dialog, &rect);
    EXPECT_EQ(rect.left, GetSystemMetrics(SM_CXSCREEN) / 2 - (rect.right - rect.left) / 2);
    EXPECT_EQ(rect.top, GetSystemMetrics(SM_CYSCREEN) / 2 - (rect.bottom - rect.top) / 2);
}

// A mode click has four effects: it sets the mode, renames the start button, empties both paths,
// and enables or disables the two controls that matter only for packing.
TEST(MainWindow, ModeButtonsSwitchModeCaptionFieldsAndEnabledControls)
{
    OpenMainWindow window;
    // All three fields are filled first, since an empty field could not show whether the click
    // cleared it or left it alone.
    window.SetText(IDC_INPUT_PATH, "C:\\games\\tiles");
    window.SetText(IDC_OUTPUT_PATH, "C:\\out\\game.pak");
    window.SetText(IDC_NO_COMPRESS, "ogg");

    window.Click(IDC_MODE_UNPACK);
    EXPECT_EQ(g_main_window.mode, kModeUnpack);
    EXPECT_EQ(window.Text(IDC_RUN), "UNPACK");
    EXPECT_EQ(IsDlgButtonChecked(window.dialog, IDC_MODE_PACK), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(window.dialog, IDC_MODE_UNPACK), BST_CHECKED);
    EXPECT_EQ(window.Text(IDC_INPUT_PATH), "");
    EXPECT_EQ(window.Text(IDC_OUTPUT_PATH), "");
    EXPECT_FALSE(IsWindowEnabled(window.Item(IDC_NO_COMPRESS)));
    EXPECT_FALSE(IsWindowEnabled(window.Item(IDC_PASSWORD)));
    // The list is disabled but keeps its text, so it is still there on the return to pack mode.
    EXPECT_EQ(window.Text(IDC_NO_COMPRESS), "ogg");
    for (int id : {IDC_INPUT_PATH, IDC_OUTPUT_PATH, IDC_BROWSE_INPUT, IDC_BROWSE_OUTPUT, IDC_RUN, IDC_EXIT,
                   IDC_SHOW_HELP, IDC_MODE_PACK, IDC_MODE_UNPACK, IDC_LOG})
        EXPECT_TRUE(IsWindowEnabled(window.Item(id))) << id;

    // A second click on the pressed button keeps it pressed and still empties the paths.
    window.SetText(IDC_INPUT_PATH, "C:\\out\\game.pak");
    // The buttons are automatic check boxes, which a second click would switch off; the window has
    // to set the pressed state again itself.
    window.Click(IDC_MODE_UNPACK);
    EXPECT_EQ(IsDlgButtonChecked(window.dialog, IDC_MODE_UNPACK), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(window.dialog, IDC_MODE_PACK), BST_UNCHECKED);
    EXPECT_EQ(window.Text(IDC_INPUT_PATH), "");

    window.Click(IDC_MODE_PACK);
    EXPECT_EQ(g_main_window.mode, kModePack);
    EXPECT_EQ(window.Text(IDC_RUN), "PACK");
    EXPECT_EQ(IsDlgButtonChecked(window.dialog, IDC_MODE_PACK), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(window.dialog, IDC_MODE_UNPACK), BST_UNCHECKED);
    EXPECT_TRUE(IsWindowEnabled(window.Item(IDC_NO_COMPRESS)));
    EXPECT_TRUE(IsWindowEnabled(window.Item(IDC_PASSWORD)));
    EXPECT_EQ(window.Text(IDC_NO_COMPRESS), "ogg");
}

// In a dialog Escape arrives as an IDCANCEL command. The window ignores it, so a stray key loses
// neither the window nor the typed paths.
TEST(MainWindow, EscapeKeepsTheWindowOpen)
{
    OpenMainWindow window;
    BoxCapture boxes;
    window.SetText(IDC_INPUT_PATH, "C:\\games\\tiles");
    PressKey(window.dialog, window.Item(IDC_INPUT_PATH), VK_ESCAPE);
    EXPECT_FALSE(DialogEnded(window.dialog));
    EXPECT_EQ(window.Text(IDC_INPUT_PATH), "C:\\games\\tiles");
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(window.Text(IDC_LOG), "Welcome!");
}

// Enter in an edit field presses the default button. The output path is still empty, so the run
// stops at its input check: one error box, and the log's welcome text gives way to the error line.
TEST(MainWindow, EnterInAFieldRunsTheCommand)
{
    OpenMainWindow window;
    BoxCapture boxes;
    window.SetText(IDC_INPUT_PATH, "tiles");
    PressKey(window.dialog, window.Item(IDC_OUTPUT_PATH), VK_RETURN);
    // Stops the test here if no box was shown, because the next line reads the first one.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "\316\370\350\341\352\340 \363\357\340\352\356\342\352\350!");  // "packing error!"
    EXPECT_EQ(window.Text(IDC_LOG), "ERROR: invalid input.\r\n");
    EXPECT_FALSE(DialogEnded(window.dialog));
}

// The title bar's close box and the exit button are separate routes to the same end. A dialog can
// end only once, so each route gets a window of its own.
TEST(MainWindow, CloseBoxAndExitButtonEndTheDialog)
{
    {
        OpenMainWindow window;
        SendMessageA(window.dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        PumpMessages(window.dialog);
        EXPECT_TRUE(DialogEnded(window.dialog));
    }
    {
        OpenMainWindow window;
        window.Click(IDC_EXIT);
        EXPECT_TRUE(DialogEnded(window.dialog));
    }
}

// Calls the dialog procedure directly to see its return value: FALSE leaves the message to the
// dialog manager. IDCANCEL in this list is what keeps Escape harmless.
TEST(MainWindow, UnknownCommandsAreNotHandled)
{
    OpenMainWindow window;
    for (int id : {IDCANCEL, IDOK, IDC_INPUT_PATH, IDC_OUTPUT_PATH, IDC_NO_COMPRESS, IDC_LOG})
        EXPECT_EQ(MainDialogProc(window.dialog, WM_COMMAND, MAKEWPARAM(id, 0), 0), FALSE) << id;
    EXPECT_FALSE(DialogEnded(window.dialog));
}

// One drop: the items in the order they are handed over, the mode set beforehand, and the field
// that should receive the first path.
struct DropCase {
    const char* name;
    std::vector<std::string> paths;
    int mode;
    int filled_field;  // 0: none, and the invalid-format box shows
};

// The decision rests on the text after the last dot of the whole path. Exactly "pak" in lower case
// means an archive, no such text means a folder, and anything else is refused. So
// "C:\\my.games\\tiles" is refused for its "games\\tiles", while "C:\\games\\readme" passes as a
// folder. Packing takes a folder as input and an archive as output; unpacking swaps the two.
const DropCase kDrops[] = {
    {"folder, pack", {"C:\\games\\tiles"}, kModePack, IDC_INPUT_PATH},
    {"folder, unpack", {"C:\\games\\tiles"}, kModeUnpack, IDC_OUTPUT_PATH},
    {"archive, pack", {"C:\\out\\game.pak"}, kModePack, IDC_OUTPUT_PATH},
    {"archive, unpack", {"C:\\out\\game.pak"}, kModeUnpack, IDC_INPUT_PATH},
    {"upper-case archive", {"C:\\out\\GAME.PAK"}, kModePack, 0},
    {"mixed-case archive", {"C:\\out\\game.Pak"}, kModeUnpack, 0},
    {"dotted folder", {"C:\\my.games\\tiles"}, kModePack, 0},
    {"other file", {"C:\\out\\notes.txt"}, kModeUnpack, 0},
    {"name without dot", {"C:\\games\\readme"}, kModePack, IDC_INPUT_PATH},
    {"name ending in a dot", {"C:\\games\\readme."}, kModeUnpack, IDC_OUTPUT_PATH},
    {"several items: the first counts", {"C:\\out\\game.pak", "C:\\games\\tiles", "C:\\x.txt"}, kModePack,
     IDC_OUTPUT_PATH},
    {"several items: a bad first one", {"C:\\x.txt", "C:\\games\\tiles"}, kModePack, 0},
};

TEST(MainWindow, DropsFillTheFieldOfTheMode)
{
    for (const DropCase& drop : kDrops) {
        SCOPED_TRACE(drop.name);
        OpenMainWindow window;
        BoxCapture boxes;
        // The mode click comes before the drop because it empties both paths; the other way round
        // it would wipe the result.
        window.Click(drop.mode == kModePack ? IDC_MODE_PACK : IDC_MODE_UNPACK);
        window.SetText(IDC_NO_COMPRESS, "ogg");
        LRESULT handled = SendMessageA(window.dialog, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(drop.paths)), 0);
        EXPECT_EQ(handled, FALSE);
        EXPECT_EQ(g_main_window.mode, drop.mode);
        // At most one field may hold the path. With filled_field 0 neither id matches, so both
        // fields must be empty.
        for (int field : {IDC_INPUT_PATH, IDC_OUTPUT_PATH})
            EXPECT_EQ(window.Text(field), field == drop.filled_field ? drop.paths[0] : "") << field;
        EXPECT_EQ(window.Text(IDC_NO_COMPRESS), "ogg");
        EXPECT_EQ(window.Text(IDC_LOG), "Welcome!");  // a drop never runs
        if (drop.filled_field) {
            EXPECT_TRUE(boxes.boxes.empty());
        } else {
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].text, "Invalid file format.\nDrag and drop the map file or the tiles folder.");
            EXPECT_EQ(boxes.boxes[0].caption, "PAK");
            EXPECT_EQ(boxes.boxes[0].flags, static_cast<UINT>(MB_OK | MB_ICONERROR));
            EXPECT_EQ(boxes.boxes[0].owner, window.dialog);
        }
    }
}

// The old text is much longer than the dropped path, so any remainder or appended text would show.
// The field for the other kind of item must stay as it was.
TEST(MainWindow, DropReplacesTheWholeFieldText)
{
    OpenMainWindow window;
    window.SetText(IDC_INPUT_PATH, "C:\\something\\much\\longer\\than\\the\\drop");
    window.SetText(IDC_OUTPUT_PATH, "C:\\keep.pak");
    SendMessageA(window.dialog, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({"C:\\t"})), 0);
    EXPECT_EQ(window.Text(IDC_INPUT_PATH), "C:\\t");
    EXPECT_EQ(window.Text(IDC_OUTPUT_PATH), "C:\\keep.pak");
}

TEST(MainWindow, HelpBoxNamesTheProjectAndExplainsBothOperations)
{
    OpenMainWindow window;
    BoxCapture boxes;
    window.Click(IDC_SHOW_HELP);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const ShownBox& box = boxes.boxes[0];
    EXPECT_EQ(box.caption, "PAK HELP");
    EXPECT_EQ(box.flags, static_cast<UINT>(MB_OK));
    EXPECT_EQ(box.owner, window.dialog);
    EXPECT_EQ(box.text.rfind("\n  PAK Tool for Vantrel v2.3 \360\363\361 (2012)\n  ", 0), 0u);
    EXPECT_NE(box.text.find("\n\n  PACK operation will create a .pak archive with all the files\n"), std::string::npos);
    EXPECT_NE(box.text.find("  UNPACK operation will extract files from a .pak archive\ninto the output folder.\n\n"),
              std::string::npos);
    EXPECT_EQ(box.text.find("http"), std::string::npos);
    // The web-address line points to the readme the release zip holds beside the program.
    EXPECT_NE(box.text.find("\n  See README.txt beside PakTool.exe (the release's readme)\n"), std::string::npos)
        << box.text;
}

// This is the rule behind the drop table. Folder names count too, so a dot in a folder gives an
// extension with a backslash in it. No dot, a dot at the very end, an empty path and a null
// pointer all give null, never an empty string.
TEST(MainWindowHelpers, PathExtensionTakesTheLastDotOfTheWholePath)
{
    struct Case {
        const char* path;
        const char* extension;
    } cases[] = {
        {"C:\\out\\game.pak", "pak"}, {"C:\\my.games\\tiles", "games\\tiles"}, {"C:\\games\\readme", nullptr},
        {"C:\\games\\readme.", nullptr}, {"a.b.c", "c"}, {"", nullptr}, {".pak", "pak"},
    };
    for (const Case& c : cases) {
        const char* got = PathExtension(c.path);
        if (c.extension) {
            EXPECT_STREQ(got, c.extension) << c.path;
        } else {
            EXPECT_EQ(got, nullptr) << c.path;
        }
    }
    EXPECT_EQ(PathExtension(nullptr), nullptr);
}

// Reads the icon's directory, not its pictures: a header of 6 bytes followed by one 14-byte entry
// per image.
TEST(Resources, IconHasA32AndA16ImageIn256Colours)
{
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(IDI_PAKTOOL), MAKEINTRESOURCEA(14));  // RT_GROUP_ICON
    ASSERT_NE(found, nullptr);
    const BYTE* group = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
    ASSERT_NE(group, nullptr);
    // The count is a two-byte number at offset 4, low byte first. It has to be right before the
    // loop reads two entries.
    ASSERT_EQ(group[4] | group[5] << 8, 2);  // two images
    for (int i = 0; i < 2; i++) {
        // The entries start at offsets 6 and 20. Their order is part of the check: the 32-pixel
        // image first, then the 16-pixel one.
        const BYTE* entry = group + 6 + 14 * i;
        int size = i == 0 ? 32 : 16;
        EXPECT_EQ(entry[0], size);
        EXPECT_EQ(entry[1], size);
        // 8 bits per pixel give the 256 colours.
        EXPECT_EQ(entry[6] | entry[7] << 8, 8);  // bits per pixel
    }
}

}  // namespace
