// The console's report sink: the log on standard output, progress and messages on standard error.
#pragma once

// Installs the console sink for one operation. The log's error lines and failed entries
// go to standard error, the rest of it to standard output; quiet drops that rest.
// show_progress draws a one-line progress bar on standard error.
void BeginConsoleReport(int quiet, int show_progress);

// Writes what is left of the log, clears the progress bar, flushes standard output and
// restores the sink that was installed before.
void EndConsoleReport();

// Prints, once at the end of a command, a hint on standard error for names shown so far
// that the user may not read right (SawNamesNotText, EscapedUtf8Names), with the setting
// that would show them.
void PrintNameHints();

// Prints "pak: ", the formatted message and a line end on standard error, keeping the
// progress bar and standard output in order around it.
void PrintError(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
