// The log and the progress bar of the main window as the reporting operations fill them.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "report/report.h"
#include "ui/resource_ids.h"
#include "ui_test_support.h"

namespace {

TEST(WindowLog, NullClearsEmptyDoesNothingPiecesJoin)
{
    OpenMainWindow window;
    LogAppend(ProcessSink(), nullptr);
    EXPECT_EQ(window.Text(IDC_LOG), "");
    LogAppend(ProcessSink(), nullptr);
    EXPECT_EQ(window.Text(IDC_LOG), "");
    LogAppend(ProcessSink(), "name  .....  ");
    LogAppend(ProcessSink(), "ok");
    LogAppend(ProcessSink(), "");
    LogAppend(ProcessSink(), "\r\n");
    LogAppend(ProcessSink(), "second \360\363\361 line\r\n");  // 8-bit text stays byte for byte
    EXPECT_EQ(window.Text(IDC_LOG), "name  .....  ok\r\nsecond \360\363\361 line\r\n");
    EXPECT_EQ(SendMessageA(window.Item(IDC_LOG), EM_GETLINECOUNT, 0, 0), 3);
    LogAppend(ProcessSink(), nullptr);
    LogAppend(ProcessSink(), "top");
    EXPECT_EQ(window.Text(IDC_LOG), "top");
}

// Between runs the user may click into the log or select part of it; appends still go to
// the end.
TEST(WindowLog, AppendsAtTheEndWhereverTheCaretWasPut)
{
    OpenMainWindow window;
    HWND log = window.Item(IDC_LOG);
    LogAppend(ProcessSink(), nullptr);
    LogAppend(ProcessSink(), "one\r\n");
    SendMessageA(log, EM_SETSEL, 0, 2);
    LogAppend(ProcessSink(), "two\r\n");
    SendMessageA(log, EM_SETSEL, 1, 1);
    LogAppend(ProcessSink(), "three");
    EXPECT_EQ(WindowText(log), "one\r\ntwo\r\nthree");
}

TEST(WindowLog, KeepsAWholeLongLogWithItsLastLineInView)
{
    OpenMainWindow window;
    HWND log = window.Item(IDC_LOG);
    // Hidden: under Wine every repaint of a shown window costs server round trips, and
    // this case is about the text and the scroll position, not the painting.
    ShowWindow(window.dialog, SW_HIDE);
    LogAppend(ProcessSink(), nullptr);
    std::string expected;
    for (int i = 0; i < 1200; i++) {
        std::string line = "folder\\file" + std::to_string(i) + ".dat  .....  ok   ofs=1234  sz=5678  szc=910\r\n";
        LogAppend(ProcessSink(), line.c_str());
        expected += line;
    }
    ASSERT_GT(expected.size(), 70000u);   // far past the edit control's default limit
    EXPECT_EQ(WindowText(log), expected);

    int visible_lines = VisibleLines(log);
    LRESULT lines = SendMessageA(log, EM_GETLINECOUNT, 0, 0);
    LRESULT first = SendMessageA(log, EM_GETFIRSTVISIBLELINE, 0, 0);
    EXPECT_EQ(lines, 1201);
    EXPECT_GE(first + visible_lines, lines);  // the last (empty) line shows
    EXPECT_GT(first, 1100);
}

TEST(WindowLog, ALongPieceLeavesTheViewAtTheLeftEdge)
{
    OpenMainWindow window;
    HWND log = window.Item(IDC_LOG);
    LogAppend(ProcessSink(), nullptr);
    LogAppend(ProcessSink(), (std::string(400, 'x') + "  .....  ").c_str());
    EXPECT_EQ(GetScrollPos(log, SB_HORZ), 0);
    LogAppend(ProcessSink(), "ok\r\n");
    EXPECT_EQ(GetScrollPos(log, SB_HORZ), 0);
}

TEST(WindowProgress, RangeStepAndPosition)
{
    OpenMainWindow window;
    HWND bar = window.Item(IDC_PROGRESS);
    ProgressBegin(ProcessSink(), 0);
    EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, FALSE, 0), 0);
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 0);
    ProgressBegin(ProcessSink(), 3);
    for (int i = 0; i < 3; i++)
        ProgressStep(ProcessSink());
    EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, FALSE, 0), 3);
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 3);  // full
    // More entries than 16 bits hold: the whole count is the range, filled once.
    ProgressBegin(ProcessSink(), 70000);
    EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, FALSE, 0), 70000);
    EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, TRUE, 0), 0);
    SendMessageA(bar, PBM_SETPOS, 65534, 0);
    for (int i = 0; i < 3; i++)
        ProgressStep(ProcessSink());
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 65537);  // no start-over at 65535
}

}  // namespace
