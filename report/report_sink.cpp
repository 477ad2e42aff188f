// Forwards the reporting operations to the installed sink.
#include "report/report.h"

#include <cstdarg>
#include <new>
#include <cstdio>
#include <string>
#include <thread>

thread_local char scratch_text[2048];

// The process's sink (SetReportSink); runs reach it only through ProcessSink.
static ReportSink g_sink = {};

const ReportSink* ProcessSink()
{
    // The address never changes, so a caller that keeps this pointer reports to whatever
    // SetReportSink installs later.
    return &g_sink;
}

ReportSink SetReportSink(const ReportSink* sink)
{
    // Copied before the overwrite and returned by value, so the caller can put it back with a
    // later call.
    ReportSink previous = g_sink;
    if (sink)
        g_sink = *sink;
    else
        g_sink = ReportSink{};
    // Replaces the thread id copied from *sink, so a sink put back from another thread then
    // belongs to that thread.
    g_sink.thread = std::this_thread::get_id();
    return previous;
}

// 1 when an in-between report may reach the sink from this thread.
static int OnSinkThread(const ReportSink* sink)
{
    // Reads sink without a test, so callers must rule out null first.
    return std::this_thread::get_id() == sink->thread;
}

void ProgressEntryBytes(const ReportSink* sink, long long done, long long total)
{
    if (sink && sink->progress_entry_bytes && OnSinkThread(sink))
        sink->progress_entry_bytes(sink->context, done, total);
}

void ReportAlive(const ReportSink* sink)
{
    if (sink && sink->alive && OnSinkThread(sink))
        sink->alive(sink->context);
}

void LogAppend(const ReportSink* sink, const char* text)
{
    // Only "" stops here; null goes on to the sink, because it is the request to empty the log.
    if (text && !text[0])
        return;
    if (sink && sink->log_append)
        sink->log_append(sink->context, text);
}

void ProgressBegin(const ReportSink* sink, unsigned n)
{
    if (sink && sink->progress_begin)
        sink->progress_begin(sink->context, n);
}

void ProgressStep(const ReportSink* sink)
{
    if (sink && sink->progress_step)
        sink->progress_step(sink->context);
}

void ProgressBytesBegin(const ReportSink* sink, long long total)
{
    if (sink && sink->progress_bytes_begin)
        sink->progress_bytes_begin(sink->context, total);
}

void ProgressBytesStep(const ReportSink* sink, long long bytes)
{
    if (sink && sink->progress_bytes_step)
        sink->progress_bytes_step(sink->context, bytes);
}

int ProgressTakesBytes(const ReportSink* sink)
{
    return sink && sink->progress_bytes_begin != nullptr;
}

void ReportWarning(const ReportSink* sink, const char* text)
{
    // Null is dropped here together with "", unlike in LogAppend, where it has a meaning.
    if (text && text[0] && sink && sink->warning)
        sink->warning(sink->context, text);
}

void ReportProblem(const ReportSink* sink, const char* what, const char* path, const char* reason)
{
    // Tested first so that no text is built when nobody would receive it.
    if (!sink || !sink->warning)
        return;
    try {
        std::string text = std::string(what ? what : "") + " '" + (path ? path : "") + "'";
        if (reason && reason[0])
            text += std::string(": ") + reason;
        ReportWarning(sink, text.c_str());
        return;
    } catch (const std::bad_alloc&) {
    }
    // With no memory for the text, a line of this thread's own buffer: a very long path
    // may be cut, but the failure is still told.
    static thread_local char line[8192];
    // snprintf keeps at most 8191 characters and ends them with a zero; what is cut is the tail,
    // so the reason goes before the path does.
    snprintf(line, sizeof line, "%s '%s'%s%s", what ? what : "", path ? path : "", reason && reason[0] ? ": " : "",
             reason && reason[0] ? reason : "");
    ReportWarning(sink, line);
}

void LogFormat(const ReportSink* sink, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Output past 2047 characters is cut. No argument may point into scratch_text, since it is
    // being overwritten while the arguments are read.
    vsnprintf(scratch_text, sizeof scratch_text, format, args);
    va_end(args);
    // The sink gets the buffer itself, which this thread's next LogFormat overwrites, so it must
    // copy text it wants to keep.
    LogAppend(sink, scratch_text);
}
