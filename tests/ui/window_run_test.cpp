// Runs started from the main window: what its log and progress bar show afterwards, fields
// taken whole however long, and the current directory.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "support/test_support.h"
#include "ui/main_window.h"
#include "ui/resource_ids.h"
#include "ui/run_command.h"
#include "ui/ui_texts.h"
#include "ui_test_support.h"

namespace {

// Expects a directory that fits the 520-byte buffer. The call then returns the length without the
// terminating null, which is the length the string needs.
std::string CurrentDirectory()
{
    char path[MAX_PATH * 2];
    DWORD got = GetCurrentDirectoryA(sizeof path, path);
    return std::string(path, got);
}

// Makes three files on two folder levels. The count matters: the pack test below expects a bar
// range of 3. With that test's list of extensions, b.ogg is the one file exempt from compression.
void MakeTiles(const std::string& folder)
{
    WriteBytes(folder + "/a.txt", "alpha");
    WriteBytes(folder + "/sub/b.ogg", std::string(2000, 'b'));
    WriteBytes(folder + "/sub/c.bin", std::string(7000, 'c'));
}

TEST(WindowRun, LogShowsThePreambleAndEveryEngineLineByteForByte)
{
    TempDir temp;
    MakeTiles(temp.Sub("tiles"));
    std::string input = temp.path + "\\tiles";
    std::string output = temp.path + "\\game.pak";

    // The same run through a capturing sink gives the expected log.
    std::string expected;
    {
        ReportCapture capture;
        RunForm form = {kModePack, input.c_str(), output.c_str(), "wav ogg ym jpg png zip", ""};
        ResultBox no_box = {nullptr, nullptr};
        RunCommand(form, no_box);
        expected = capture.log;
    }
    // Read now, because the window's run writes to the same path and would replace these bytes.
    std::string direct = ReadBytes(temp.Sub("game.pak"));

    OpenMainWindow window;
    BoxCapture boxes;
    // A run switches directories while it works, so the directory is noted here and compared after
    // both runs.
    std::string before = CurrentDirectory();
    window.SetText(IDC_INPUT_PATH, input);
    window.SetText(IDC_OUTPUT_PATH, output);
    window.Click(IDC_RUN);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "\323\357\340\352\356\342\352\340 \347\340\342\345\360\370\345\355\340!");
    EXPECT_EQ(boxes.boxes[0].caption, "PAK");
    EXPECT_EQ(boxes.boxes[0].flags, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    EXPECT_EQ(boxes.boxes[0].owner, window.dialog);
    EXPECT_EQ(window.Text(IDC_LOG), expected);
    // With a start position of 0, rfind can match only at the very beginning, so this checks a
    // prefix: 0 when the log starts with it, npos otherwise.
    EXPECT_EQ(window.Text(IDC_LOG).rfind("Pack\r\nFrom: " + input + "\r\nTo: " + output + "\r\n", 0), 0u);
    EXPECT_EQ(ReadBytes(temp.Sub("game.pak")), direct);
    EXPECT_EQ(SendMessageA(window.Item(IDC_PROGRESS), PBM_GETRANGE, FALSE, 0), 3);
    EXPECT_EQ(SendMessageA(window.Item(IDC_PROGRESS), PBM_GETPOS, 0, 0), 3);
    EXPECT_EQ(CurrentDirectory(), before);
    EXPECT_EQ(window.Text(IDC_INPUT_PATH), input);  // the fields keep their texts

    // Unpack the archive through the window into a fresh folder.
    MakeFolders(temp.Sub("out"));
    // Switching the mode empties both fields, so the paths are filled in after it.
    window.Click(IDC_MODE_UNPACK);
    window.SetText(IDC_INPUT_PATH, output);
    window.SetText(IDC_OUTPUT_PATH, temp.path + "\\out");
    // This run is started from the keyboard: Enter in a path field has to act like the run button,
    // and the second message box shows that it did.
    PressKey(window.dialog, window.Item(IDC_INPUT_PATH), VK_RETURN);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, "\320\340\361\357\340\352\356\342\352\340 \347\340\342\345\360\370\345\355\340!");
    EXPECT_EQ(boxes.boxes[1].flags, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    // The archive holds the input folder itself, so the files come back under out/tiles and not
    // directly under out.
    EXPECT_EQ(ListTree(temp.Sub("out/tiles")), ListTree(temp.Sub("tiles")));
    EXPECT_EQ(ReadBytes(temp.Sub("out/tiles/sub/c.bin")), std::string(7000, 'c'));
    EXPECT_EQ(window.Text(IDC_LOG).rfind("Unpack\r\nFrom: " + output + "\r\n", 0), 0u);
    EXPECT_EQ(CurrentDirectory(), before);
}

TEST(WindowRun, ARefusedRunLeavesOnlyItsErrorLineAndAnEmptyBar)
{
    OpenMainWindow window;
    BoxCapture boxes;
    ProgressBegin(ProcessSink(), 5);
    ProgressStep(ProcessSink());
    window.Click(IDC_MODE_UNPACK);
    window.Click(IDC_RUN);
    EXPECT_EQ(window.Text(IDC_LOG), "ERROR: invalid input.\r\n");
    EXPECT_EQ(SendMessageA(window.Item(IDC_PROGRESS), PBM_GETRANGE, FALSE, 0), 0);
    EXPECT_EQ(SendMessageA(window.Item(IDC_PROGRESS), PBM_GETPOS, 0, 0), 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "\316\370\350\341\352\340 \360\340\361\357\340\352\356\342\352\350!");
    EXPECT_EQ(boxes.boxes[0].flags, static_cast<UINT>(MB_OK | MB_ICONERROR));
}

// A field takes part whole. Cut at 255 characters, the output name below would name
// another file, and the pack would write that one and report success.
TEST(WindowRun, FieldsTakePartWhole)
{
    OpenMainWindow window;
    BoxCapture boxes;
    window.Click(IDC_MODE_UNPACK);
    std::string output = "C:\\absent\\" + std::string(300, 'x');
    window.SetText(IDC_INPUT_PATH, "game.pak");
    window.SetText(IDC_OUTPUT_PATH, output);
    window.Click(IDC_RUN);
    // The error line, then the system's reason on the whole path.
    std::string refused = window.Text(IDC_LOG);
    EXPECT_EQ(refused.rfind("ERROR: could not switch to output directory: " + output + "\r\n  cannot switch to folder '" +
                                output + "': ",
                            0),
              0u)
        << refused;

    TempDir temp;
    MakeTiles(temp.Sub("tiles"));
    window.Click(IDC_MODE_PACK);
    std::string name = std::string(300, 'g') + ".pak";  // longer than a file name may be
    window.SetText(IDC_INPUT_PATH, temp.path + "\\tiles");
    window.SetText(IDC_OUTPUT_PATH, temp.path + "\\" + name);
    window.Click(IDC_RUN);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, kPackFailed);
    EXPECT_EQ(boxes.boxes[1].flags, static_cast<UINT>(MB_OK | MB_ICONERROR));
    std::string log = window.Text(IDC_LOG);
    EXPECT_NE(log.find("To: " + temp.path + "\\" + name + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR: "), std::string::npos) << log;
    // Nothing was written under a shorter name.
    for (const std::string& item : ListTree(temp.path))
        EXPECT_EQ(item.find("ggg"), std::string::npos) << item;
}

// A folder whose path is longer than 255 characters is packed from its whole path, or the
// run fails on that whole path where the system cannot switch to it: never a cut one.
TEST(WindowRun, LongFolderPathIsTakenWhole)
{
    TempDir temp;
    MakeTiles(temp.Sub("tiles"));
    // "." components make the path long without making folders deep.
    std::string deep = temp.path;
    while (deep.size() < 270)
        deep += "\\.";
    std::string input = deep + "\\tiles";
    ASSERT_GT(input.size(), 255u);
    std::string before = CurrentDirectory();
    bool reachable = SetCurrentDirectoryA(deep.c_str()) != 0;
    SetCurrentDirectoryA(before.c_str());

    OpenMainWindow window;
    BoxCapture boxes;
    window.SetText(IDC_INPUT_PATH, input);
    window.SetText(IDC_OUTPUT_PATH, temp.path + "\\long.pak");
    window.Click(IDC_RUN);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    std::string log = window.Text(IDC_LOG);
    if (reachable) {
        EXPECT_EQ(boxes.boxes[0].flags, static_cast<UINT>(MB_OK | MB_ICONINFORMATION)) << log;
        EXPECT_EQ(log.rfind("Pack\r\nFrom: " + input + "\r\n", 0), 0u) << log;
        EXPECT_TRUE(FileExists(temp.Sub("long.pak")));
    } else {
        EXPECT_EQ(boxes.boxes[0].flags, static_cast<UINT>(MB_OK | MB_ICONERROR)) << log;
        EXPECT_EQ(log.rfind("ERROR: could not switch to input directory: " + deep + "\r\n  cannot switch to folder '" +
                                deep + "': ",
                            0),
                  0u)
            << log;
    }
    EXPECT_EQ(CurrentDirectory(), before);
}

TEST(WindowRun, PasswordFromThePromptReachesThePacker)
{
    TempDir temp;
    MakeTiles(temp.Sub("tiles"));
    OpenMainWindow window;
    BoxCapture boxes;
    // The click does not return while the modal prompt is open, so the steps that fill and confirm
    // it are handed over beforehand. Enter is posted so that it passes through the prompt's own
    // message loop, which turns it into IDOK.
    RunWithModalSteps([&] { window.Click(IDC_PASSWORD); },
                      {[](HWND prompt) { SetDlgItemTextA(prompt, IDC_INPUT_VALUE, "hidden-word"); },
                       [](HWND prompt) { PostKey(GetDlgItem(prompt, IDC_INPUT_VALUE), VK_RETURN); }});
    window.SetText(IDC_INPUT_PATH, temp.path + "\\tiles");
    // A bare file name: the run resolves it against the parent of the input folder, so the archive
    // is expected beside "tiles".
    window.SetText(IDC_OUTPUT_PATH, "game.pak");
    window.Click(IDC_RUN);
    std::string log = window.Text(IDC_LOG);
    // The log must say that a password is in use without ever showing it.
    EXPECT_NE(log.find("protected by a password"), std::string::npos);
    EXPECT_EQ(log.find("hidden-word"), std::string::npos);
    EXPECT_TRUE(FileExists(temp.Sub("game.pak")));
}

}  // namespace
