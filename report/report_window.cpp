// Log and progress reports shown in the main window's edit and progress controls.
#include "report/report_window.h"

#include <commctrl.h>

#include <climits>

#include "report/report.h"

struct WindowReport {
    HWND log;
    HWND progress;
    DWORD end_start, end_end;  // the selection right after our last change: caret at the end
    ReportSink previous;
    int installed;
};

static WindowReport g_window_report;

// The full positions (the packed result of EM_GETSEL stops at 65535).
static void KeepSelection(WindowReport* report)
{
    SendMessageA(report->log, EM_GETSEL, reinterpret_cast<WPARAM>(&report->end_start),
                 reinterpret_cast<LPARAM>(&report->end_end));
}

// Puts the caret at the end of the text unless it is still where our last change left it
// (the usual case: selecting costs a walk over the whole log).
static void SelectEnd(WindowReport* report)
{
    DWORD start = 0, end = 0;
    SendMessageA(report->log, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    if (start == report->end_start && end == report->end_end)
        return;
    SendMessageA(report->log, EM_SETSEL, 0, -1);
    SendMessageA(report->log, EM_SETSEL, static_cast<WPARAM>(-1), -1);
}

// Appends at the end without copying the whole text out and back (that made every append
// cost the log's length), then shows the last line, at the left edge, painted at once.
static void WindowLogAppend(void* context, const char* text)
{
    WindowReport* report = static_cast<WindowReport*>(context);
    HWND log = report->log;
    if (!text) {
        SetWindowTextA(log, "");
        KeepSelection(report);
        return;
    }
    if (!text[0])
        return;
    SelectEnd(report);
    SendMessageA(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
    KeepSelection(report);
    SendMessageA(log, WM_HSCROLL, MAKEWPARAM(SB_LEFT, 0), 0);
    LRESULT lines = SendMessageA(log, EM_GETLINECOUNT, 0, 0);
    SendMessageA(log, EM_LINESCROLL, 0, lines);
    UpdateWindow(log);
}

// A 32-bit range, so a run of more than 65535 entries fills the bar once.
static void WindowProgressBegin(void* context, unsigned n)
{
    HWND progress = static_cast<WindowReport*>(context)->progress;
    LPARAM maximum = n > static_cast<unsigned>(INT_MAX) ? INT_MAX : static_cast<LPARAM>(n);
    SendMessageA(progress, PBM_SETRANGE32, 0, maximum);
    SendMessageA(progress, PBM_SETSTEP, 1, 0);
    SendMessageA(progress, PBM_SETPOS, 0, 0);
}

static void WindowProgressStep(void* context)
{
    SendMessageA(static_cast<WindowReport*>(context)->progress, PBM_STEPIT, 0, 0);
}

void InstallWindowReport(HWND log, HWND progress)
{
    if (g_window_report.installed)
        RemoveWindowReport();
    g_window_report.log = log;
    g_window_report.progress = progress;
    g_window_report.end_start = g_window_report.end_end = 0xFFFFFFFF;  // unknown: select the end first
    // 0 lifts the edit control's default limit of about 32K characters.
    SendMessageA(log, EM_SETLIMITTEXT, 0, 0);
    ReportSink sink = {WindowLogAppend, WindowProgressBegin, WindowProgressStep, nullptr, &g_window_report};
    g_window_report.previous = SetReportSink(&sink);
    g_window_report.installed = 1;
}

void RemoveWindowReport()
{
    if (!g_window_report.installed)
        return;
    SetReportSink(&g_window_report.previous);
    g_window_report = WindowReport{};
}
