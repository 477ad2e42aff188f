// While an unpack writes an entry, the window's log ends with that entry's name: the name
// shows as soon as the entry is next in line, its result once it is known.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "report/report.h"
#include "support/file_faults_inject.h"
#include "support/test_support.h"
#include "ui/main_window.h"
#include "ui/resource_ids.h"
#include "ui/run_command.h"
#include "ui/ui_texts.h"
#include "ui_test_support.h"

namespace {

std::atomic<bool> g_hold_writes{false};
std::atomic<int> g_writes_held{0};

// Holds every write of the unpack until the test lets it go. A write held on the window's
// own thread (which extracts entries too) reports that the run is alive meanwhile, as the
// engine does while a long entry's data moves; on a worker that report does nothing.
void HoldWrites(FileOp op)
{
    if (op != kFileOpWrite || !g_hold_writes)
        return;
    g_writes_held++;
    while (g_hold_writes) {
        ReportAlive(ProcessSink());
        Sleep(5);
    }
}

TEST(WindowUnpackLog, TheEntryInWorkEndsTheLogUntilItsResult)
{
    TempDir temp;
    WriteBytes(temp.Sub("tiles/a.txt"), "");
    WriteBytes(temp.Sub("tiles/level.txt"), GameTextLike(1 << 20));
    std::string archive = temp.path + "\\game.pak";
    std::string tiles = temp.path + "\\tiles";
    std::string out = temp.path + "\\out";
    MakeFolders(temp.Sub("out"));
    std::string expected;
    {
        ReportCapture quiet;
        RunForm pack = {kModePack, tiles.c_str(), archive.c_str(), kDefaultNoCompress, ""};
        ResultBox no_box = {nullptr, nullptr};
        RunCommand(pack, no_box);
        ReportCapture direct;
        RunForm unpack = {kModeUnpack, archive.c_str(), out.c_str(), "", ""};
        RunCommand(unpack, no_box);
        expected = direct.log;
    }

    OpenMainWindow window;
    BoxCapture boxes;
    window.Click(IDC_MODE_UNPACK);
    window.SetText(IDC_INPUT_PATH, archive);
    window.SetText(IDC_OUTPUT_PATH, out);
    // Every write of the workers is held (the empty a.txt needs none): level.txt's data is a
    // long write, as of a 200 MB entry, while another thread reads the log.
    std::string seen;
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        HWND log = GetDlgItem(window.dialog, IDC_LOG);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stop && std::chrono::steady_clock::now() < deadline) {
            char text[4096] = "";
            DWORD_PTR got = 0;
            if (g_writes_held > 0 &&
                SendMessageTimeoutA(log, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 250,
                                    &got)) {
                seen.assign(text, got);
                if (EndsWith(seen, "tiles\\level.txt  .....  "))
                    break;
            }
            Sleep(10);
        }
        g_hold_writes = false;
    });
    g_writes_held = 0;
    g_hold_writes = true;
    SetFileCallHook(HoldWrites);
    window.Click(IDC_RUN);
    stop = true;
    g_hold_writes = false;
    watcher.join();
    SetFileCallHook(nullptr);
    EXPECT_GT(g_writes_held.load(), 0);
    EXPECT_TRUE(EndsWith(seen, "tiles\\level.txt  .....  ")) << seen;
    EXPECT_EQ(window.Text(IDC_LOG), expected);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, kUnpackDone);
    EXPECT_EQ(ReadBytes(temp.Sub("out/tiles/level.txt")), GameTextLike(1 << 20));
}

}  // namespace
