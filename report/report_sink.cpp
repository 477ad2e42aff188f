// Forwards the reporting operations to the installed sink.
#include "report/report.h"

#include <cstdarg>
#include <new>
#include <cstdio>
#include <string>
#include <thread>

thread_local char scratch_text[2048];

static ReportSink g_sink = {};
// The thread that installed the sink: the only one whose in-between reports reach it, so
// code that may run on a worker can call them and a window's sink never runs elsewhere.
static std::thread::id g_sink_thread;

ReportSink SetReportSink(const ReportSink* sink)
{
    ReportSink previous = g_sink;
    if (sink)
        g_sink = *sink;
    else
        g_sink = ReportSink{};
    g_sink_thread = std::this_thread::get_id();
    return previous;
}

void ProgressEntryBytes(long long done, long long total)
{
    if (g_sink.progress_entry_bytes && std::this_thread::get_id() == g_sink_thread)
        g_sink.progress_entry_bytes(g_sink.context, done, total);
}

void ReportAlive()
{
    if (g_sink.alive && std::this_thread::get_id() == g_sink_thread)
        g_sink.alive(g_sink.context);
}

void LogAppend(const char* text)
{
    if (text && !text[0])
        return;
    if (g_sink.log_append)
        g_sink.log_append(g_sink.context, text);
}

void ProgressBegin(unsigned n)
{
    if (g_sink.progress_begin)
        g_sink.progress_begin(g_sink.context, n);
}

void ProgressStep()
{
    if (g_sink.progress_step)
        g_sink.progress_step(g_sink.context);
}

void ProgressBytesBegin(long long total)
{
    if (g_sink.progress_bytes_begin)
        g_sink.progress_bytes_begin(g_sink.context, total);
}

void ProgressBytesStep(long long bytes)
{
    if (g_sink.progress_bytes_step)
        g_sink.progress_bytes_step(g_sink.context, bytes);
}

int ProgressTakesBytes()
{
    return g_sink.progress_bytes_begin != nullptr;
}

void ReportWarning(const char* text)
{
    if (text && text[0] && g_sink.warning)
        g_sink.warning(g_sink.context, text);
}

void ReportProblem(const char* what, const char* path, const char* reason)
{
    if (!g_sink.warning)
        return;
    try {
        std::string text = std::string(what ? what : "") + " '" + (path ? path : "") + "'";
        if (reason && reason[0])
            text += std::string(": ") + reason;
        ReportWarning(text.c_str());
        return;
    } catch (const std::bad_alloc&) {
    }
    // With no memory for the text, a line of this thread's own buffer: a very long path
    // may be cut, but the failure is still told.
    static thread_local char line[8192];
    snprintf(line, sizeof line, "%s '%s'%s%s", what ? what : "", path ? path : "", reason && reason[0] ? ": " : "",
             reason && reason[0] ? reason : "");
    ReportWarning(line);
}

void LogFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(scratch_text, sizeof scratch_text, format, args);
    va_end(args);
    LogAppend(scratch_text);
}
