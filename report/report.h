// The three reporting operations through which every operation writes its log and
// advances its progress bar, the in-between reports and warnings beside them, and the
// small table of functions they all forward to.
#pragma once
#include <thread>

struct ReportSink;

// Every report goes to the sink the run carries (sink); a null sink drops it.
// text null empties the log; "" does nothing; any other text is added byte for byte.
void LogAppend(const ReportSink* sink, const char* text);
// Sets the progress range to 0..n, step 1, position 0.
void ProgressBegin(const ReportSink* sink, unsigned n);
// Advances the progress position by one step.
void ProgressStep(const ReportSink* sink);
// Progress within the entry now being written or extracted: done of its total bytes.
// The engine reports it as the entry's data moves, every few MiB, so that a sink can
// show an entry that takes seconds. Takes effect only on the sink's own thread (the one
// running the operation); on any other thread it does nothing.
void ProgressEntryBytes(const ReportSink* sink, long long done, long long total);
// Progress by bytes, for a sink that shows it. After ProgressBegin, ProgressBytesBegin
// gives the bytes of all the entries the operation steps through (a pack's files as it
// found them, the sizes of the entries an unpack or a verify takes); before each
// ProgressStep, ProgressBytesStep gives the bytes of the entry that step ends. Only the
// operation's own thread makes them. ProgressTakesBytes is 1 when the sink takes them: a
// pack looks at its files' sizes before it starts only then.
void ProgressBytesBegin(const ReportSink* sink, long long total);
void ProgressBytesStep(const ReportSink* sink, long long bytes);
int ProgressTakesBytes(const ReportSink* sink);
// The operation is working, or waiting for its workers, with nothing new to show. The
// engine calls it at least every kReportAliveMilliseconds while it works, also while it
// waits for its workers, so that a window can look at its message queue that often.
// Like ProgressEntryBytes, it does nothing on any thread but the sink's own.
void ReportAlive(const ReportSink* sink);
const unsigned kReportAliveMilliseconds = 40;
// A message that is not part of the operation log (the console tool prints it on
// standard error; the window program shows the reason of a failure as one log line after
// the failure's line and drops the rest). Unlike the calls above,
// which only the thread running the operation makes, warnings may come from the
// engine's worker threads: a sink must take them from any thread.
void ReportWarning(const ReportSink* sink, const char* text);
// A failure on a file, as one warning: "what 'path': reason" (reason may be null or "";
// then "what 'path'"). The engine calls it next to the log line of every failure, so the
// console can say what failed, on which file, and why.
void ReportProblem(const ReportSink* sink, const char* what, const char* path, const char* reason);

// Formats into scratch_text and appends it to the log (printf conversions).
void LogFormat(const ReportSink* sink, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The buffer in which log lines are formatted; far longer than any line. One per thread,
// so that runs on two threads never format into each other's line.
extern thread_local char scratch_text[2048];

// Where the reports go. Any member may be null: that report is then dropped.
struct ReportSink {
    void (*log_append)(void* context, const char* text);
    void (*progress_begin)(void* context, unsigned n);
    void (*progress_step)(void* context);
    void (*warning)(void* context, const char* text);
    void* context;
    void (*progress_entry_bytes)(void* context, long long done, long long total);
    void (*alive)(void* context);
    void (*progress_bytes_begin)(void* context, long long total);
    void (*progress_bytes_step)(void* context, long long bytes);
    // The thread running the operation: the only one whose ProgressEntryBytes and
    // ReportAlive reach the sink, so that code on a worker may call them and a window's sink
    // never runs elsewhere. The thread that made the record, unless set.
    std::thread::id thread = std::this_thread::get_id();
};

// The process's sink, the one the front ends install for the window's and the console's
// runs: a run takes it by pointer like any other.
const ReportSink* ProcessSink();
// Installs the process's sink (copied); null drops every report. The calling thread
// becomes the one whose ProgressEntryBytes and ReportAlive reach it. Returns the previous sink.
ReportSink SetReportSink(const ReportSink* sink);
