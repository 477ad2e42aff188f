// The reporting operations on the main window's controls: the log (an edit control) and
// the progress bar. Windows only; the window program installs it while its dialog lives.
#pragma once
#include <windows.h>

// Sends the log and progress reports to these two controls from now on. Raises the log's
// text limit so that a long run keeps its whole log.
void InstallWindowReport(HWND log, HWND progress);
// Puts back the sink that was installed before InstallWindowReport.
void RemoveWindowReport();

// While a run works on the window's thread no message is handled, so the window paints
// only when asked. Between these two calls the log gathers its text and the bar its steps,
// shown at most every kLogBatchMilliseconds (longer when showing a long log is slow), and
// then the whole window is repainted; outside them every report shows at once.
const unsigned kLogBatchMilliseconds = 50;
void BeginWindowLogBatch();
// Shows every text gathered so far and repaints the window: the log is complete after it.
void FlushWindowLog();
// Flushes and goes back to showing every append at once.
void EndWindowLogBatch();
