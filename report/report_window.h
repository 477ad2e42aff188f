// The reporting operations on the main window's controls: the log (an edit control) and
// the progress bar. Windows only; the window program installs it while its dialog lives.
#pragma once
#include <windows.h>

// Sends the log and progress reports to these two controls from now on. Raises the log's
// text limit so that a long run keeps its whole log.
void InstallWindowReport(HWND log, HWND progress);
// Puts back the sink that was installed before InstallWindowReport.
void RemoveWindowReport();

// A run works on the window's thread, so the dialog's own loop handles no message meanwhile.
// Between these two calls the log gathers its text and the bar its steps, shown at most
// every kLogBatchMilliseconds (longer when showing a long log is slow), and then the whole
// window is repainted; outside them every report shows at once.
// Between them too, whenever the engine reports (it does at least every
// kReportAliveMilliseconds) and kRunPumpMilliseconds have passed since the last look, the
// sink looks at the thread's message queue: it answers the messages that the system and
// other programs send and repaints, so the system never takes the window for hung, and
// drops keyboard and mouse input, so nothing the user does acts during the run or after it.
const unsigned kLogBatchMilliseconds = 50;
const unsigned kRunPumpMilliseconds = 20;
void BeginWindowLogBatch();
// Shows every text gathered so far and repaints the window: the log is complete after it.
void FlushWindowLog();
// Flushes and goes back to showing every append at once.
void EndWindowLogBatch();
