// While a run works on the window's thread, the window answers the messages other threads
// send it and lets no input act: neither during the run nor after it.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "support/test_support.h"
#include "ui/main_window.h"
#include "ui/resource_ids.h"
#include "ui/run_command.h"
#include "ui/ui_texts.h"
#include "ui_test_support.h"

namespace {

// The longest answer the system waits for before it counts a window as not answering,
// as SendMessageTimeout asks it here.
const UINT kAnswerMilliseconds = 250;

std::string LogText(HWND log)
{
    char text[4096] = "";
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutA(log, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_NORMAL,
                             kAnswerMilliseconds, &got))
        return std::string();
    return std::string(text, got);
}

// Another thread that asks the window with WM_NULL, as the system and other programs do,
// while `running` is set; once the log shows `marker` (the line of the entry in work) it
// throws input at the window: a click on the run button, a typed character and Enter in
// the input field, and a run command sent straight to the dialog procedure.
struct Asker {
    HWND dialog;
    std::string marker;
    std::atomic<bool> running{false};
    std::atomic<bool> stop{false};
    int asks = 0;      // asks made while the run worked
    int unanswered = 0;
    long long worst_ms = 0;
    bool input_thrown = false;
    bool marker_ended_log = false;  // the log once ended with the marker: the entry showed in work
    std::thread thread;

    Asker(HWND window, const std::string& entry_marker) : dialog(window), marker(entry_marker)
    {
        thread = std::thread([this] { Loop(); });
    }
    ~Asker() { Finish(); }

    // Stops asking; the counts are complete after it.
    void Finish()
    {
        running = false;
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    void ThrowInput()
    {
        HWND run = GetDlgItem(dialog, IDC_RUN);
        HWND input = GetDlgItem(dialog, IDC_INPUT_PATH);
        PostMessageA(run, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
        PostMessageA(run, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
        PostMessageA(input, WM_KEYDOWN, 'X', 1);
        PostMessageA(input, WM_CHAR, 'x', 1);
        PostMessageA(input, WM_KEYUP, 'X', 1);
        PostMessageA(input, WM_KEYDOWN, VK_RETURN, 1);
        PostMessageA(input, WM_KEYUP, VK_RETURN, 1);
        DWORD_PTR result = 0;
        SendMessageTimeoutA(dialog, WM_COMMAND, MAKEWPARAM(IDC_RUN, BN_CLICKED), reinterpret_cast<LPARAM>(run),
                            SMTO_NORMAL, kAnswerMilliseconds, &result);
        input_thrown = true;
    }

    void Loop()
    {
        while (!stop) {
            if (!running) {
                Sleep(5);
                continue;
            }
            auto start = std::chrono::steady_clock::now();
            DWORD_PTR result = 0;
            LRESULT answered =
                SendMessageTimeoutA(dialog, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerMilliseconds, &result);
            long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start).count();
            if (!running)
                break;  // the run ended meanwhile: the ask does not count
            asks++;
            unanswered += answered ? 0 : 1;
            worst_ms = ms > worst_ms ? ms : worst_ms;
            if (!marker.empty() && !input_thrown) {
                std::string log = LogText(GetDlgItem(dialog, IDC_LOG));
                if (log.size() >= marker.size() && log.compare(log.size() - marker.size(), marker.size(), marker) == 0)
                    marker_ended_log = true;
                if (log.find(marker) != std::string::npos && log.find("successful") == std::string::npos)
                    ThrowInput();
            }
            Sleep(20);
        }
    }
};

TEST(WindowResponsive, AnswersThroughABigPackAndUnpackAndNoInputActs)
{
    TempDir temp;
    // Streamed in pieces, as a big level file is, and large enough that its pieces take the
    // workers a good many of the asker's rounds even on many cores (at 64 MiB, 15 cores
    // under load once finished it between two looks at the log).
    std::string content = GameTextLike(192 << 20);
    WriteBytes(temp.Sub("tiles/a.txt"), "alpha");
    WriteBytes(temp.Sub("tiles/level.txt"), content);
    std::string input = temp.path + "\\tiles";
    std::string output = temp.path + "\\game.pak";

    std::string expected;
    {
        ReportCapture capture;
        RunForm form = {kModePack, input.c_str(), output.c_str(), kDefaultNoCompress, ""};
        ResultBox no_box = {nullptr, nullptr};
        RunCommand(form, no_box);
        expected = capture.log;
    }
    std::string direct = ReadBytes(temp.Sub("game.pak"));

    OpenMainWindow window;
    BoxCapture boxes;
    window.SetText(IDC_INPUT_PATH, input);
    window.SetText(IDC_OUTPUT_PATH, output);
    {
        Asker asker(window.dialog, "tiles\\level.txt  .....  ");
        asker.running = true;
        window.Click(IDC_RUN);
        asker.Finish();
        // What is still queued goes through the dialog manager, as the dialog's loop would.
        PumpMessages(window.dialog);
        printf("pack: %d asks, %d unanswered in %u ms, worst %lld ms\n", asker.asks, asker.unanswered,
               kAnswerMilliseconds, asker.worst_ms);
        EXPECT_TRUE(asker.input_thrown) << "the log never showed the big entry while the pack worked";
        EXPECT_TRUE(asker.marker_ended_log) << "the log never ended with the big entry while the pack worked";
        // How many asks fit into the run depends on the machine's speed and load; the window
        // must have been asked while the pack worked, more than once.
        EXPECT_GE(asker.asks, 2);
        // Generous: a loaded machine may stall the window's thread now and then.
        EXPECT_LE(asker.unanswered * 4, asker.asks);
    }
    ASSERT_EQ(boxes.boxes.size(), 1u) << "input thrown during the run started another run";
    EXPECT_EQ(boxes.boxes[0].text, kPackDone);
    EXPECT_EQ(window.Text(IDC_LOG), expected);
    EXPECT_EQ(window.Text(IDC_INPUT_PATH), input);
    EXPECT_EQ(ReadBytes(temp.Sub("game.pak")), direct);

    // Unpacking: a worker inflates the entry while the window's thread waits for it.
    MakeFolders(temp.Sub("out"));
    window.Click(IDC_MODE_UNPACK);
    window.SetText(IDC_INPUT_PATH, output);
    window.SetText(IDC_OUTPUT_PATH, temp.path + "\\out");
    {
        Asker asker(window.dialog, "");
        asker.running = true;
        window.Click(IDC_RUN);
        asker.Finish();
        PumpMessages(window.dialog);
        printf("unpack: %d asks, %d unanswered in %u ms, worst %lld ms\n", asker.asks, asker.unanswered,
               kAnswerMilliseconds, asker.worst_ms);
        EXPECT_LE(asker.unanswered * 4, asker.asks);
    }
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, kUnpackDone);
    EXPECT_EQ(ReadBytes(temp.Sub("out/tiles/level.txt")), content);
}

}  // namespace
