// A close that comes while a run works (another program's WM_CLOSE, a task manager's End
// task, the system menu's Close) waits for the run: the result box shows over the window
// as usual, and the window closes once the box is dismissed.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "support/test_support.h"
#include "ui/main_window.h"
#include "ui/resource_ids.h"
#include "ui/ui_texts.h"
#include "ui/window_helpers.h"
#include "ui_test_support.h"

namespace {

std::string LogTextFromAnotherThread(HWND log)
{
    char text[4096] = "";
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutA(log, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 250,
                             &got))
        return std::string();
    return std::string(text, got);
}

void MakeBigTiles(const TempDir& temp)
{
    WriteBytes(temp.Sub("tiles/a.txt"), "alpha");
    WriteBytes(temp.Sub("tiles/level.txt"), GameTextLike(48 << 20));  // streamed in pieces: takes a while
}

TEST(WindowClose, ACloseSentDuringARunWaitsForTheResultBox)
{
    struct Case {
        const char* name;
        UINT message;
        WPARAM wparam;
    };
    const Case cases[] = {
        {"WM_CLOSE", WM_CLOSE, 0},
        {"SC_CLOSE", WM_SYSCOMMAND, SC_CLOSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        MakeBigTiles(temp);
        OpenMainWindow window;
        BoxCapture boxes;
        window.SetText(IDC_INPUT_PATH, temp.path + "\\tiles");
        window.SetText(IDC_OUTPUT_PATH, temp.path + "\\game.pak");
        std::atomic<bool> stop{false};
        bool sent = false, ended_during_run = true;
        std::thread closer([&] {
            HWND log = GetDlgItem(window.dialog, IDC_LOG);
            while (!stop) {
                std::string text = LogTextFromAnotherThread(log);
                if (text.find("tiles\\level.txt  .....  ") != std::string::npos &&
                    text.find("successful") == std::string::npos) {
                    DWORD_PTR result = 0;
                    sent = SendMessageTimeoutA(window.dialog, c.message, c.wparam, 0, SMTO_NORMAL, 5000, &result) != 0;
                    // The close has been handled once the send returns. The run may end right
                    // after it (its result box, then the held close): a window that is gone
                    // before any result box showed is one that closed in the middle of the run.
                    ended_during_run = DialogEnded(window.dialog) && boxes.shown == 0;
                    return;
                }
                Sleep(10);
            }
        });
        window.Click(IDC_RUN);
        stop = true;
        closer.join();
        PumpMessages(window.dialog);
        EXPECT_TRUE(sent) << "the log never showed the big entry while the pack worked";
        EXPECT_FALSE(ended_during_run) << "the window closed in the middle of the run";
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, kPackDone);
        EXPECT_TRUE(boxes.boxes[0].owner_shown) << "the result box showed over no window";
        EXPECT_TRUE(DialogEnded(window.dialog)) << "the held close was lost";
        EXPECT_TRUE(FileExists(temp.Sub("game.pak")));
    }
}

// A close while the result box shows (the box's own loop delivers a posted WM_CLOSE to the
// window it belongs to) waits for the box too.
HWND g_box_owner;
bool g_owner_shown_after_close;

int WINAPI CloseOwnerThenAnswer(HWND owner, const char*, const char*, UINT)
{
    g_box_owner = owner;
    SendMessageA(owner, WM_CLOSE, 0, 0);
    g_owner_shown_after_close = IsWindowVisible(owner) != 0;
    return IDOK;
}

TEST(WindowClose, ACloseWhileTheResultBoxShowsClosesAfterIt)
{
    TempDir temp;
    WriteBytes(temp.Sub("tiles/a.txt"), "alpha");
    OpenMainWindow window;
    window.SetText(IDC_INPUT_PATH, temp.path + "\\tiles");
    window.SetText(IDC_OUTPUT_PATH, temp.path + "\\game.pak");
    g_box_owner = nullptr;
    g_owner_shown_after_close = false;
    MessageBoxFunction before = g_message_box;
    g_message_box = CloseOwnerThenAnswer;
    window.Click(IDC_RUN);
    g_message_box = before;
    EXPECT_EQ(g_box_owner, window.dialog);
    EXPECT_TRUE(g_owner_shown_after_close);
    EXPECT_TRUE(DialogEnded(window.dialog));

    // Without a run a close ends the window at once, as ever.
    OpenMainWindow idle;
    SendMessageA(idle.dialog, WM_CLOSE, 0, 0);
    EXPECT_TRUE(DialogEnded(idle.dialog));
}

}  // namespace
