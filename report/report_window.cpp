// Log and progress reports shown in the main window's edit and progress controls.
#include "report/report_window.h"

#include <commctrl.h>

#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include "report/report.h"

struct WindowReport {
    HWND log;
    HWND progress;
    DWORD end_start, end_end;  // the selection right after our last change: caret at the end
    ReportSink previous;
    int installed;
    int batching;          // texts and steps wait until the next flush
    std::string pending;
    unsigned pending_steps;
    DWORD last_flush;      // GetTickCount() at the end of the last flush
    DWORD gap;             // milliseconds from one flush to the next
    DWORD last_pump;       // GetTickCount() at the last look at the message queue
    DWORD thread;          // the thread that installed the sink and runs the operations
    std::string line;      // the log's last line so far, until its line end
    int awaiting_reason;   // the last line is a failure whose reason has not come yet
};

static WindowReport g_window_report;
// A reason that came before its failure line (or from a worker thread), until the next line
// ends: warnings may come from any thread.
static std::mutex g_reason_lock;
static std::string g_held_reason;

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
// cost the log's length), then shows the last line at the left edge. Drawing is held off
// meanwhile and the control repainted whole afterwards: the caret following the text
// sideways must not scroll pieces of lines into view.
static void ShowText(WindowReport* report, const char* text)
{
    HWND log = report->log;
    SendMessageA(log, WM_SETREDRAW, FALSE, 0);
    SelectEnd(report);
    SendMessageA(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
    KeepSelection(report);
    SendMessageA(log, WM_HSCROLL, MAKEWPARAM(SB_LEFT, 0), 0);
    LRESULT lines = SendMessageA(log, EM_GETLINECOUNT, 0, 0);
    SendMessageA(log, EM_LINESCROLL, 0, lines);
    SendMessageA(log, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(log, nullptr, TRUE);
}

// Paints whatever waits to be painted in the whole dialog (log, progress bar, a part that
// another window uncovered). Only painting: no input is handled, so no command can start
// while a run works.
static void RepaintWindow(WindowReport* report)
{
    HWND top = GetParent(report->log);
    RedrawWindow(top ? top : report->log, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// Shows the gathered text and steps. The edit control's append grows with the length of its
// text (under Wine a 300 KB log takes about 100 ms), so the next flush waits at least four
// times as long as this one took: a long log never spends more than a fifth of the run on
// showing itself.
static void ShowPending(WindowReport* report)
{
    DWORD start = GetTickCount();
    if (!report->pending.empty()) {
        ShowText(report, report->pending.c_str());
        report->pending.clear();
    }
    if (report->pending_steps) {
        SendMessageA(report->progress, PBM_DELTAPOS, report->pending_steps, 0);
        report->pending_steps = 0;
    }
    RepaintWindow(report);
    report->last_flush = GetTickCount();
    DWORD cost = report->last_flush - start;
    report->gap = cost * 4 > kLogBatchMilliseconds ? cost * 4 : kLogBatchMilliseconds;
}

static void FlushWhenDue(WindowReport* report)
{
    if (GetTickCount() - report->last_flush >= report->gap)
        ShowPending(report);
}

// Removes the queued messages of one range and drops them. Bounded, so a flood of input
// cannot hold the run.
static void DropMessages(UINT first, UINT last)
{
    MSG message;
    for (int i = 0; i < 256 && PeekMessageA(&message, nullptr, first, last, PM_REMOVE); i++) {
    }
}

// A look at the thread's message queue in the middle of a run. Any PeekMessage delivers the
// messages other threads and programs sent (WM_NULL from SendMessageTimeout, the system's
// own questions), which is what tells the system the window still answers. Keyboard and
// mouse input, client and non-client, is removed and dropped: it must not act during the
// run, and left queued a click on the run button would start a second run right after
// this one. Paint messages are handled, so the window stays drawn when it is uncovered;
// every other posted message waits in the queue for the dialog's own loop.
static void LookAtMessages(WindowReport* report)
{
    DropMessages(WM_KEYFIRST, WM_KEYLAST);
    DropMessages(WM_MOUSEFIRST, WM_MOUSELAST);
    DropMessages(WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK);
    MSG message;
    for (int i = 0; i < 32 && PeekMessageA(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE); i++)
        DispatchMessageA(&message);
    report->last_pump = GetTickCount();
}

static void LookAtMessagesWhenDue(WindowReport* report)
{
    if (report->batching && GetTickCount() - report->last_pump >= kRunPumpMilliseconds)
        LookAtMessages(report);
}

static void AddText(WindowReport* report, const char* text)
{
    if (!report->batching) {
        ShowText(report, text);
        UpdateWindow(report->log);
        return;
    }
    report->pending += text;
    FlushWhenDue(report);
    LookAtMessagesWhenDue(report);
}

static std::string TakeHeldReason()
{
    std::lock_guard<std::mutex> hold(g_reason_lock);
    std::string reason;
    reason.swap(g_held_reason);
    return reason;
}

// The lines whose failure the console explains on standard error: error lines and the
// lines of entries that failed.
static int IsFailureLine(const std::string& line)
{
    static const char kFailed[] = "  .....  FAILED";
    const size_t failed_length = sizeof kFailed - 1;
    return line.compare(0, 7, "ERROR: ") == 0 ||
           (line.size() >= failed_length && line.compare(line.size() - failed_length, failed_length, kFailed) == 0);
}

// The console's reason for a failure, as one log line after the failure's own. A file that
// another program holds open is named for what a game maker can do about it.
static void AddReasonLine(WindowReport* report, const std::string& reason)
{
    static const char kHeldSuffix[] = ": used by another process";
    const size_t held_length = sizeof kHeldSuffix - 1;
    std::string line = "  " + reason;
    if (line.size() >= held_length && line.compare(line.size() - held_length, held_length, kHeldSuffix) == 0)
        line.replace(line.size() - held_length, held_length,
                     ": another program, such as the running game, holds it open");
    if (line.back() != '.')
        line += '.';
    line += "\r\n";
    AddText(report, line.c_str());
}

// A line of the log has ended: a failure gets the reason that came before it, or waits for
// one; a reason that came before any other line belonged to no failure and goes.
static void EndLogLine(WindowReport* report)
{
    int failure = IsFailureLine(report->line);
    report->line.clear();
    std::string held = TakeHeldReason();
    report->awaiting_reason = 0;
    if (!failure)
        return;
    if (held.empty())
        report->awaiting_reason = 1;
    else
        AddReasonLine(report, held);
}

static void WindowLogAppend(void* context, const char* text)
{
    WindowReport* report = static_cast<WindowReport*>(context);
    if (!text) {
        report->pending.clear();
        report->line.clear();
        report->awaiting_reason = 0;
        TakeHeldReason();
        SetWindowTextA(report->log, "");
        KeepSelection(report);
        if (report->batching)
            ShowPending(report);
        return;
    }
    if (!text[0])
        return;
    // Line by line, so that a reason line can follow the line it explains.
    for (const char* piece = text; *piece;) {
        const char* end = strstr(piece, "\r\n");
        if (!end) {
            report->line += piece;
            AddText(report, piece);
            return;
        }
        report->line.append(piece, end);
        AddText(report, std::string(piece, end + 2).c_str());
        EndLogLine(report);
        piece = end + 2;
    }
}

// The engine tells why a file failed next to the failure's log line, before or after it,
// on any thread.
static void WindowWarning(void* context, const char* text)
{
    WindowReport* report = static_cast<WindowReport*>(context);
    if (GetCurrentThreadId() == report->thread && report->awaiting_reason) {
        report->awaiting_reason = 0;
        AddReasonLine(report, text);
        return;
    }
    std::lock_guard<std::mutex> hold(g_reason_lock);
    g_held_reason = text;
}

// A 32-bit range, so a run of more than 65535 entries fills the bar once.
static void WindowProgressBegin(void* context, unsigned n)
{
    WindowReport* report = static_cast<WindowReport*>(context);
    HWND progress = report->progress;
    report->pending_steps = 0;
    LPARAM maximum = n > static_cast<unsigned>(INT_MAX) ? INT_MAX : static_cast<LPARAM>(n);
    SendMessageA(progress, PBM_SETRANGE32, 0, maximum);
    SendMessageA(progress, PBM_SETSTEP, 1, 0);
    SendMessageA(progress, PBM_SETPOS, 0, 0);
}

static void WindowProgressStep(void* context)
{
    WindowReport* report = static_cast<WindowReport*>(context);
    if (!report->batching) {
        SendMessageA(report->progress, PBM_STEPIT, 0, 0);
        return;
    }
    // The bar's range always holds the run's entries, so adding the steps up gives the
    // same position as stepping one by one.
    report->pending_steps++;
    FlushWhenDue(report);
    LookAtMessagesWhenDue(report);
}

static void WindowAlive(void* context)
{
    WindowReport* report = static_cast<WindowReport*>(context);
    // The line of an entry that takes long shows while it works, not only after it.
    if (report->batching && (!report->pending.empty() || report->pending_steps))
        FlushWhenDue(report);
    LookAtMessagesWhenDue(report);
}

// The bar advances once per entry: within an entry the engine's reports only keep the
// window up to date and answering.
static void WindowEntryBytes(void* context, long long, long long)
{
    WindowAlive(context);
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
    g_window_report.thread = GetCurrentThreadId();
    ReportSink sink = {WindowLogAppend, WindowProgressBegin, WindowProgressStep, WindowWarning, &g_window_report,
                       WindowEntryBytes, WindowAlive, nullptr, nullptr};
    g_window_report.previous = SetReportSink(&sink);
    g_window_report.installed = 1;
}

void RemoveWindowReport()
{
    if (!g_window_report.installed)
        return;
    if (g_window_report.batching)
        EndWindowLogBatch();
    SetReportSink(&g_window_report.previous);
    g_window_report = WindowReport{};
    TakeHeldReason();
}

void BeginWindowLogBatch()
{
    if (!g_window_report.installed)
        return;
    g_window_report.batching = 1;
    g_window_report.pending_steps = 0;
    g_window_report.gap = kLogBatchMilliseconds;
    g_window_report.last_flush = GetTickCount();
    g_window_report.last_pump = g_window_report.last_flush;
}

void FlushWindowLog()
{
    if (g_window_report.installed)
        ShowPending(&g_window_report);
}

void EndWindowLogBatch()
{
    if (!g_window_report.installed || !g_window_report.batching)
        return;
    ShowPending(&g_window_report);
    g_window_report.batching = 0;
}
