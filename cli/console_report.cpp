// The console's report sink: log lines with the host's line end, a throttled progress bar, warnings.
#include "cli/console_report.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "cli/console.h"
#include "cli/progress_text.h"
#include "cli/terminal_text.h"
#include "engine/engine.h"
#include "report/report.h"

// The engine's line end; every complete log line ends with it.
static const char kLogLineEnd[] = "\r\n";
static const std::chrono::milliseconds kBarInterval(100);

struct ConsoleReport {
    std::mutex lock;  // warnings may come from the engine's worker threads (log lines do not)
    int quiet = 0;
    int show_progress = 0;
    int stdout_is_terminal = 0;  // log lines then share the terminal with the bar
    int convert_names = 0;       // a name code page is set: show names in the host's encoding
    std::string pending;  // log text after the last complete line
    unsigned total = 0;
    unsigned position = 0;
    double entry_share = 0;  // of the entry in work, done so far (0 to 1)
    // Progress by bytes, when the operation tells it: the bytes of all its entries, of
    // those stepped through, and of the entry in work done so far.
    int by_bytes = 0;
    long long bytes_total = 0;
    long long bytes_stepped = 0;
    long long entry_bytes = 0;
    std::chrono::steady_clock::time_point started;
    size_t bar_length = 0;  // characters of the bar on screen; 0 when none shows
    std::chrono::steady_clock::time_point last_draw;
    ReportSink previous_sink = {};
};

static ConsoleReport g_console;

static void EraseBar()
{
    if (g_console.bar_length == 0)
        return;
    std::string blank = "\r" + std::string(g_console.bar_length, ' ') + "\r";
    fwrite(blank.data(), 1, blank.size(), stderr);
    fflush(stderr);
    g_console.bar_length = 0;
}

static std::string BarText()
{
    unsigned total = g_console.total;
    unsigned position = g_console.position < total ? g_console.position : total;
    // A big entry moves the bar while it is written; the counter counts whole entries.
    double share = position < total ? position + g_console.entry_share : position;
    unsigned percent = total ? (unsigned)(share * 100 / total) : 100;
    char counter[64];
    snprintf(counter, sizeof counter, " %u/%u %3u%%", position, total, percent);
    std::string figures = counter;
    double fraction = total ? share / total : 1.0;
    int columns = TerminalColumns(stderr);
    if (columns <= 0)
        columns = 80;
    size_t room = figures.size();  // the figures' width, so that the bar keeps one length
    if (g_console.by_bytes && g_console.bytes_total > 0) {
        // The bar and the share follow the bytes; the rate and the time left are left out
        // where the line would not fit.
        long long done = g_console.bytes_stepped + g_console.entry_bytes;
        if (done > g_console.bytes_total)
            done = g_console.bytes_total;
        fraction = (double)done / (double)g_console.bytes_total;
        double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - g_console.started).count();
        snprintf(counter, sizeof counter, " %u/%u", position, total);
        std::string without_rate = counter + ProgressBytesText(g_console.bytes_total, g_console.bytes_total, 0);
        static const char kWidestRate[] = "  1023.9 MiB/s  10:00:00";
        room = without_rate.size() + sizeof kWidestRate - 1;
        figures = counter + ProgressBytesText(done, g_console.bytes_total, elapsed);
        if ((int)room + 13 > columns) {
            room = without_rate.size();
            figures = counter + ProgressBytesText(done, g_console.bytes_total, 0);
        }
    }
    int cells = columns - 3 - (int)room;  // the brackets and a free last column
    if (cells > 50)
        cells = 50;
    if (cells < 10)
        cells = 10;
    int filled = (int)(fraction * cells);
    if (filled > cells)
        filled = cells;
    return "[" + std::string(filled, '#') + std::string(cells - filled, '-') + "]" + figures;
}

static void DrawBar()
{
    std::string text = BarText();
    std::string line = "\r" + text;
    if (text.size() < g_console.bar_length)
        line += std::string(g_console.bar_length - text.size(), ' ');
    fwrite(line.data(), 1, line.size(), stderr);
    fflush(stderr);
    g_console.bar_length = text.size() > g_console.bar_length ? text.size() : g_console.bar_length;
    g_console.last_draw = std::chrono::steady_clock::now();
}

// Lines a quiet run still shows: errors, and entries that failed or did not verify.
static int IsErrorLine(const std::string& line)
{
    static const char kFailed[] = "  .....  FAILED";
    size_t failed_length = sizeof kFailed - 1;
    return line.compare(0, 7, "ERROR: ") == 0 || line.compare(0, 4, "BUG#") == 0 ||
           (line.size() >= failed_length && line.compare(line.size() - failed_length, failed_length, kFailed) == 0) ||
           line.find("  .....  BAD: ") != std::string::npos;
}

// The line as the user reads it: with a name code page set, names held in that code page
// are shown in the host's encoding (the rest of a log line is ASCII, which converts to itself).
static std::string ShownLine(const std::string& line)
{
    std::string host;
    if (g_console.convert_names && ArchiveToHostName(line, &host))
        return host;
    return line;
}

// Error lines go to standard error, the rest of the log to standard output (none of it
// when quiet); the bar stays below whatever shares its terminal.
static void EmitLine(const std::string& raw)
{
    int error = IsErrorLine(raw);
    if (g_console.quiet && !error)
        return;
    FILE* stream = error ? stderr : stdout;
    std::string line = ShownLine(raw);
    int shares_bar = g_console.bar_length > 0 && (error || g_console.stdout_is_terminal);
    if (error)
        fflush(stdout);
    if (shares_bar)
        EraseBar();
    WriteShown(stream, line.data(), line.size());
    fputs(kConsoleLineEnd, stream);
    if (shares_bar) {
        fflush(stream);
        DrawBar();
    }
}

static void ConsoleLogAppend(void*, const char* text)
{
    // A null text empties a window's log; a console has nothing to take back.
    if (!text)
        return;
    std::lock_guard<std::mutex> hold(g_console.lock);
    g_console.pending += text;
    size_t start = 0;
    size_t end;
    while ((end = g_console.pending.find(kLogLineEnd, start)) != std::string::npos) {
        EmitLine(g_console.pending.substr(start, end - start));
        start = end + 2;
    }
    g_console.pending.erase(0, start);
}

static void ConsoleProgressBegin(void*, unsigned n)
{
    std::lock_guard<std::mutex> hold(g_console.lock);
    g_console.total = n;
    g_console.position = 0;
    g_console.entry_share = 0;
    g_console.by_bytes = 0;
    g_console.started = std::chrono::steady_clock::now();
    if (g_console.show_progress)
        DrawBar();
}

static void ConsoleBytesBegin(void*, long long total)
{
    std::lock_guard<std::mutex> hold(g_console.lock);
    g_console.by_bytes = 1;
    g_console.bytes_total = total;
    g_console.bytes_stepped = 0;
    g_console.entry_bytes = 0;
    if (g_console.show_progress)
        DrawBar();
}

static void ConsoleBytesStep(void*, long long bytes)
{
    std::lock_guard<std::mutex> hold(g_console.lock);
    g_console.bytes_stepped += bytes;
    g_console.entry_bytes = 0;
}

static void ConsoleProgressStep(void*)
{
    std::lock_guard<std::mutex> hold(g_console.lock);
    g_console.position++;
    g_console.entry_share = 0;
    if (!g_console.show_progress)
        return;
    if (g_console.position >= g_console.total ||
        std::chrono::steady_clock::now() - g_console.last_draw >= kBarInterval)
        DrawBar();
}

static void ConsoleEntryBytes(void*, long long done, long long total)
{
    std::lock_guard<std::mutex> hold(g_console.lock);
    g_console.entry_share = total > 0 && done < total ? (double)done / (double)total : 1.0;
    g_console.entry_bytes = done;
    if (g_console.show_progress && std::chrono::steady_clock::now() - g_console.last_draw >= kBarInterval)
        DrawBar();
}

// Writes "pak: " and text as one line on standard error; the caller holds the lock.
static void EmitMessage(const char* text)
{
    size_t length = strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
        length--;
    fflush(stdout);
    int redraw = g_console.bar_length > 0;
    EraseBar();
    fputs("pak: ", stderr);
    WriteShown(stderr, text, length);
    fputs(kConsoleLineEnd, stderr);
    fflush(stderr);
    if (redraw)
        DrawBar();
}

static void ConsoleWarning(void*, const char* text)
{
    std::lock_guard<std::mutex> hold(g_console.lock);
    EmitMessage(text);
}

void BeginConsoleReport(int quiet, int show_progress)
{
    {
        std::lock_guard<std::mutex> hold(g_console.lock);
        g_console.quiet = quiet;
        g_console.show_progress = show_progress;
        g_console.stdout_is_terminal = StreamIsTerminal(stdout);
        g_console.convert_names = NameCodepage()[0] != 0;
        g_console.pending.clear();
        g_console.total = 0;
        g_console.position = 0;
        g_console.entry_share = 0;
        g_console.by_bytes = 0;
        g_console.bar_length = 0;
    }
    // Bytes are taken only for a bar: a pack looks at its files' sizes for them.
    ReportSink sink = {ConsoleLogAppend, ConsoleProgressBegin, ConsoleProgressStep, ConsoleWarning, nullptr,
                       ConsoleEntryBytes, nullptr, show_progress ? ConsoleBytesBegin : nullptr,
                       show_progress ? ConsoleBytesStep : nullptr};
    g_console.previous_sink = SetReportSink(&sink);
}

void EndConsoleReport()
{
    SetReportSink(&g_console.previous_sink);
    std::lock_guard<std::mutex> hold(g_console.lock);
    if (!g_console.pending.empty()) {
        EmitLine(g_console.pending);
        g_console.pending.clear();
    }
    EraseBar();
    g_console.show_progress = 0;
    fflush(stdout);
}

void PrintError(const char* format, ...)
{
    char text[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> hold(g_console.lock);
    EmitMessage(text);
}

void PrintNameHints()
{
    if (SawNamesNotText())
        PrintError("hint: some names are not valid text in this system's encoding; names made on a Windows "
                   "system are in its code page: leave out --name-codepage raw to read them as cp1251, or give "
                   "--name-codepage CP for the code page they were made in");
    if (EscapedUtf8Names())
        PrintError("hint: some names are shown as \\ooo escapes because this locale's character set is ASCII; "
                   "they are UTF-8 text, which a UTF-8 locale shows (for example LC_ALL=C.UTF-8)");
}
