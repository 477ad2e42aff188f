// The reporting operations on the main window's controls: the log (an edit control) and
// the progress bar. Windows only; the window program installs it while its dialog lives.
#pragma once
#include <windows.h>

// Sends the log and progress reports to these two controls from now on. Raises the log's
// text limit so that a long run keeps its whole log.
void InstallWindowReport(HWND log, HWND progress);
// Puts back the sink that was installed before InstallWindowReport.
void RemoveWindowReport();
