// A long run through the window: the log gathered in batches ends byte for byte as the
// engine wrote it, at the left edge with its last line in view, the bar full.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "report/report.h"
#include "report/report_window.h"
#include "support/test_support.h"
#include "ui/main_window.h"
#include "ui/resource_ids.h"
#include "ui/run_command.h"
#include "ui_test_support.h"

namespace {

// The log's view: its first visible line and how many lines fit.
void ExpectLastLineAtLeftEdge(HWND log)
{
    // The line count includes the empty line after a final line break, and first visible lines
    // count from zero. With 1201 lines and 20 that fit, the first visible line must therefore be
    // at least 1181.
    LRESULT visible = VisibleLines(log);
    LRESULT lines = SendMessageA(log, EM_GETLINECOUNT, 0, 0);
    LRESULT first = SendMessageA(log, EM_GETFIRSTVISIBLELINE, 0, 0);
    EXPECT_GE(first + visible, lines) << "the last line shows";
    EXPECT_EQ(GetScrollPos(log, SB_HORZ), 0) << "the view stays at the left edge";
}

// The text each run writes, as a capturing sink records it.
std::string CapturedRun(const RunForm& form)
{
    // The capture must exist before RunCommand starts, and its text is copied out before it goes
    // out of scope.
    ReportCapture capture;
    ResultBox no_box = {nullptr, nullptr};
    RunCommand(form, no_box);
    return capture.log;
}

TEST(WindowLogBatch, ThousandsOfLinesEndAsTheEngineWroteThem)
{
    TempDir temp;
    const int kFiles = 2000;
    // Each relative path has more than 120 characters, so 2000 log lines pass the 200000 bytes
    // asserted below. The remainder i % 7 spreads the files over seven folders.
    std::string long_folder = "tiles/backgrounds_and_ground_pieces_of_every_level_" + std::string(60, 'q');
    for (int i = 0; i < kFiles; i++)
        WriteBytes(temp.Sub(long_folder + std::to_string(i % 7) + "/piece" + std::to_string(i) + ".dat"),
                   "tile " + std::to_string(i));
    std::string input = temp.path + "\\tiles";
    std::string archive = temp.path + "\\game.pak";
    std::string out = temp.path + "\\out";
    MakeFolders(temp.Sub("out"));
    MakeFolders(temp.Sub("out2"));

    // Both reference runs come before the window opens, because opening it installs the window's
    // own log and bar. Packing goes first since the unpack reads its archive.
    std::string pack_log = CapturedRun({kModePack, input.c_str(), archive.c_str(), "wav ogg ym jpg png zip", ""});
    std::string unpack_log = CapturedRun({kModeUnpack, archive.c_str(), out.c_str(), "", ""});
    ASSERT_GT(pack_log.size(), 200000u);

    OpenMainWindow window;
    BoxCapture boxes;
    HWND log = window.Item(IDC_LOG);
    HWND bar = window.Item(IDC_PROGRESS);
    window.SetText(IDC_INPUT_PATH, input);
    window.SetText(IDC_OUTPUT_PATH, archive);
    window.Click(IDC_RUN);
    EXPECT_EQ(window.Text(IDC_LOG), pack_log);
    ExpectLastLineAtLeftEdge(log);
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), kFiles);

    // The mode button comes before the paths because SetMode empties both path fields.
    window.Click(IDC_MODE_UNPACK);
    window.SetText(IDC_INPUT_PATH, archive);
    window.SetText(IDC_OUTPUT_PATH, temp.path + "\\out2");
    window.Click(IDC_RUN);
    std::string expected_unpack = unpack_log;
    // The reference unpacked into "out" and the window into "out2", so only the "To: " line may
    // differ. The 4 is the length of "To: ".
    size_t to = expected_unpack.find("To: " + out);
    ASSERT_NE(to, std::string::npos);
    expected_unpack.replace(to, 4 + out.size(), "To: " + temp.path + "\\out2");
    EXPECT_EQ(window.Text(IDC_LOG), expected_unpack);
    ExpectLastLineAtLeftEdge(log);
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), kFiles);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].flags, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
}

TEST(WindowLogBatch, FlushShowsAllGatheredAndClearingDropsIt)
{
    OpenMainWindow window;
    HWND bar = window.Item(IDC_PROGRESS);
    LogAppend(ProcessSink(), nullptr);
    BeginWindowLogBatch();
    ProgressBegin(ProcessSink(), 10);
    ProgressStep(ProcessSink());
    ProgressStep(ProcessSink());
    ProgressStep(ProcessSink());
    LogAppend(ProcessSink(), "dropped");
    LogAppend(ProcessSink(), nullptr);
    LogAppend(ProcessSink(), "one  .....  ");
    LogAppend(ProcessSink(), "ok\r\n");
    FlushWindowLog();
    EXPECT_EQ(window.Text(IDC_LOG), "one  .....  ok\r\n");
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 3) << "the bar moves at every flush";
    ProgressBegin(ProcessSink(), 4);  // a new range drops the steps not yet shown
    ProgressStep(ProcessSink());
    LogAppend(ProcessSink(), "two");
    EndWindowLogBatch();
    EXPECT_EQ(window.Text(IDC_LOG), "one  .....  ok\r\ntwo");
    EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, FALSE, 0), 4);
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 1);
    LogAppend(ProcessSink(), "\r\n");  // shown at once again
    EXPECT_EQ(window.Text(IDC_LOG), "one  .....  ok\r\ntwo\r\n");
}

}  // namespace
