// window_bench.exe: packs a folder through PakTool.exe's window as a user would, for the benchmark.
//
//   window_bench.exe [--answers FILE] PakTool.exe "C:\path\to\folder" "C:\path\to\out.pak" [timeout seconds]
//
// Starts the program, fills the pack form (default stored list, no password), presses the run
// button, waits for the result box, answers it and closes the program. Exits 0 only when the
// box says the pack finished and the archive exists; anything else says why on stderr.
// With --answers, another thread asks the window with WM_NULL every kAskGapMilliseconds
// from the press of the run button to the result box, as the system does to find hung
// windows, and FILE receives the number of asks, the worst answer time and how many took
// longer than kSlowAnswerMilliseconds.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "ui/resource_ids.h"
#include "ui/ui_texts.h"

namespace {

const DWORD kPollMilliseconds = 10;
const DWORD kAskGapMilliseconds = 50;
// An answer slower than this counts as slow; asks wait up to kAskTimeoutMilliseconds, so
// the worst time is measured rather than cut off.
const long long kSlowAnswerMilliseconds = 250;
const UINT kAskTimeoutMilliseconds = 10000;

// WM_NULL asks sent to the window while the run works, and how they were answered.
struct Answers {
    HWND dialog = nullptr;
    std::atomic<bool> stop{false};
    int asks = 0;
    int slow = 0;        // answered later than kSlowAnswerMilliseconds, or never
    long long worst_ms = 0;
};

void AskUntilStopped(Answers* answers)
{
    while (!answers->stop) {
        auto start = std::chrono::steady_clock::now();
        DWORD_PTR result = 0;
        LRESULT answered = SendMessageTimeoutA(answers->dialog, WM_NULL, 0, 0, SMTO_NORMAL, kAskTimeoutMilliseconds,
                                               &result);
        long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        answers->asks++;
        if (!answered || ms > kSlowAnswerMilliseconds)
            answers->slow++;
        if (ms > answers->worst_ms)
            answers->worst_ms = ms;
        Sleep(kAskGapMilliseconds);
    }
}

// Asks from its construction to Finish (or its end).
struct Asking {
    Answers* answers;
    std::thread thread;
    explicit Asking(Answers* wanted) : answers(wanted)
    {
        if (answers)
            thread = std::thread(AskUntilStopped, answers);
    }
    void Finish()
    {
        if (answers)
            answers->stop = true;
        if (thread.joinable())
            thread.join();
    }
    ~Asking() { Finish(); }
};

struct ProcessHolder {
    PROCESS_INFORMATION info = {};
    ~ProcessHolder()
    {
        if (info.hThread)
            CloseHandle(info.hThread);
        if (info.hProcess)
            CloseHandle(info.hProcess);
    }
};

struct Search {
    DWORD process;
    const char* caption;  // nullptr: the main window, known by its run button and log
    HWND found;
};

int IsWantedWindow(HWND window, const Search& search)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char window_class[16] = "";
    GetClassNameA(window, window_class, sizeof window_class);
    if (process != search.process || strcmp(window_class, "#32770") != 0 || !IsWindowVisible(window))
        return 0;
    if (!search.caption)
        return GetDlgItem(window, IDC_RUN) && GetDlgItem(window, IDC_LOG);
    char caption[64] = "";
    GetWindowTextA(window, caption, sizeof caption);
    return strcmp(caption, search.caption) == 0;
}

BOOL CALLBACK MatchWindow(HWND window, LPARAM context)
{
    Search* search = reinterpret_cast<Search*>(context);
    if (!IsWantedWindow(window, *search))
        return TRUE;
    search->found = window;
    return FALSE;
}

// The process's visible dialog (nullptr for the main window, else by caption), or nullptr
// once the deadline passed or the process ended.
HWND WaitForDialog(HANDLE process, DWORD process_id, const char* caption, ULONGLONG deadline)
{
    while (GetTickCount64() < deadline) {
        Search search = {process_id, caption, nullptr};
        EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found)
            return search.found;
        if (WaitForSingleObject(process, kPollMilliseconds) == WAIT_OBJECT_0)
            return nullptr;
    }
    return nullptr;
}

std::string ControlText(HWND control)
{
    LRESULT length = SendMessageA(control, WM_GETTEXTLENGTH, 0, 0);
    if (length <= 0)
        return std::string();
    std::string text(static_cast<size_t>(length) + 1, '\0');
    LRESULT got = SendMessageA(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]));
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

// The last lines of the log, for the message when the pack failed.
std::string LogTail(HWND dialog, int lines)
{
    std::string log = ControlText(GetDlgItem(dialog, IDC_LOG));
    size_t start = log.size();
    while (start > 0 && (log[start - 1] == '\r' || log[start - 1] == '\n'))
        start--;
    for (int seen = 0; start > 0; start--) {
        if (log[start - 1] == '\n' && ++seen == lines)
            break;
    }
    size_t end = log.size();
    while (end > start && (log[end - 1] == '\r' || log[end - 1] == '\n'))
        end--;
    return log.substr(start, end - start);
}

void SetField(HWND dialog, int id, const char* text)
{
    SendMessageA(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

int Fail(const char* what, const char* detail)
{
    fprintf(stderr, "window_bench: %s%s%s\n", what, detail && detail[0] ? ": " : "", detail ? detail : "");
    return 1;
}

// Ends the program when it is still there after a failure, so no window outlives the run.
void EndProgram(HANDLE process)
{
    if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 10000);
    }
}

int Start(const char* program, ProcessHolder* holder)
{
    std::string command_line = std::string("\"") + program + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    return CreateProcessA(program, &command_line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &holder->info) != 0;
}

// Presses the run button in pack mode with the two paths filled in; the form's other fields
// keep what the program starts with. Posted, so the run works while this program waits.
void StartPack(HWND dialog, const char* input, const char* output)
{
    SendMessageA(GetDlgItem(dialog, IDC_MODE_PACK), BM_CLICK, 0, 0);
    SetField(dialog, IDC_INPUT_PATH, input);
    SetField(dialog, IDC_OUTPUT_PATH, output);
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_RUN, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_RUN)));
}

int PackThroughWindow(const char* program, const char* input, const char* output, DWORD timeout_seconds,
                      Answers* answers)
{
    ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_seconds) * 1000;
    // The program writes over an existing archive without asking; removing it first makes
    // every run do the same work.
    DeleteFileA(output);
    ProcessHolder holder;
    if (!Start(program, &holder))
        return Fail("could not start the program", program);
    HANDLE process = holder.info.hProcess;
    DWORD id = holder.info.dwProcessId;
    HWND dialog = WaitForDialog(process, id, nullptr, deadline);
    if (!dialog) {
        EndProgram(process);
        return Fail("the main window did not show", program);
    }
    if (answers)
        answers->dialog = dialog;
    StartPack(dialog, input, output);
    Asking asking(answers);
    HWND box = WaitForDialog(process, id, kMessageCaption, deadline);
    asking.Finish();
    if (!box) {
        EndProgram(process);
        std::string why = "no result box within " + std::to_string(timeout_seconds) + " s";
        return Fail(why.c_str(), input);
    }
    std::string text = ControlText(GetDlgItem(box, 0xFFFF));  // the message box's text
    int packed = text == kPackDone;
    std::string tail = packed ? std::string() : LogTail(dialog, 3);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    while (IsWindow(box) && GetTickCount64() < deadline)
        Sleep(kPollMilliseconds);
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_EXIT, BN_CLICKED), 0);
    ULONGLONG now = GetTickCount64();
    DWORD left = deadline > now ? static_cast<DWORD>(deadline - now) : 0;
    if (WaitForSingleObject(process, left < 60000 ? 60000 : left) != WAIT_OBJECT_0) {
        EndProgram(process);
        return Fail("the program did not close after the run", program);
    }
    if (!packed) {
        const char* why = text == kPackFailed ? "the program reported a failed pack; its log ends with"
                                              : "the result box did not say the pack finished; the log ends with";
        return Fail(why, tail.c_str());
    }
    if (GetFileAttributesA(output) == INVALID_FILE_ATTRIBUTES)
        return Fail("the program said it packed, but there is no archive", output);
    return 0;
}

int WriteAnswers(const char* path, const Answers& answers)
{
    FILE* file = fopen(path, "w");
    if (!file)
        return Fail("could not write the answers file", path);
    fprintf(file, "asks %d\nslow %d\nworst_ms %lld\nslow_ms %lld\n", answers.asks, answers.slow, answers.worst_ms,
            kSlowAnswerMilliseconds);
    return fclose(file) == 0 ? 0 : Fail("could not write the answers file", path);
}

}  // namespace

int main(int argc, char** argv)
{
    const char* answers_path = nullptr;
    if (argc >= 3 && strcmp(argv[1], "--answers") == 0) {
        answers_path = argv[2];
        argc -= 2;
        argv += 2;
    }
    if (argc != 4 && argc != 5) {
        fprintf(stderr, "usage: window_bench.exe [--answers FILE] PakTool.exe input-folder output.pak "
                        "[timeout-seconds]\n");
        return 2;
    }
    DWORD timeout_seconds = argc == 5 ? static_cast<DWORD>(strtoul(argv[4], nullptr, 10)) : 600;
    if (timeout_seconds == 0)
        return Fail("the timeout must be a number of seconds above 0", argv[4]);
    Answers answers;
    int result = PackThroughWindow(argv[1], argv[2], argv[3], timeout_seconds, answers_path ? &answers : nullptr);
    if (result == 0 && answers_path)
        result = WriteAnswers(answers_path, answers);
    return result;
}
