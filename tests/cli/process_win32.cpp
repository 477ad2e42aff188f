// Running pak.exe as a child process on Windows: CreateProcess with output captured in files.
#ifdef _WIN32
#include <windows.h>

#include <cstring>

#include <atomic>

#include "cli/pak_process.h"
#include "support/test_support.h"

const char kPakLineEnd[] = "\r\n";

std::string HostLines(const std::string& text)
{
    std::string lines;
    for (char c : text) {
        if (c == '\n')
            lines += "\r\n";
        else
            lines += c;
    }
    return lines;
}

static const TempDir& CaptureFolder()
{
    static TempDir folder;
    return folder;
}

// The program's path as Windows spells it: a build made on Linux knows it as a Unix path,
// which Wine serves as drive Z:.
static std::string ProgramPath()
{
    std::string path = PAK_EXE;
    if (!path.empty() && path[0] == '/')
        path = "Z:" + path;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// Quotes one argument so that the C runtime's parser gives it back unchanged.
static std::string QuoteArgument(const std::string& arg)
{
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
        return arg;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            backslashes++;
            continue;
        }
        if (c == '"')
            quoted.append(backslashes * 2 + 1, '\\');
        else
            quoted.append(backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

static std::string CommandLine(const std::vector<std::string>& args)
{
    std::string line = QuoteArgument(ProgramPath());
    for (const std::string& arg : args)
        line += " " + QuoteArgument(arg);
    return line;
}

static bool SameName(const char* entry, const std::string& name)
{
    return _strnicmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=';
}

// pak keeps an update cache in the user's cache folder: runs of the tests keep theirs in
// the tests' own folder, unless a test names one.
static std::vector<PakEnv> WithTestCache(const std::vector<PakEnv>& given)
{
    std::vector<PakEnv> extra = given;
    bool named = false;
    for (const PakEnv& variable : given)
        named = named || _stricmp(variable.name.c_str(), "LOCALAPPDATA") == 0;
    if (!named)
        extra.push_back({"LOCALAPPDATA", CaptureFolder().Sub("cache")});
    return extra;
}

// The inherited environment with the extra variables set: "NAME=VALUE\0...\0".
static std::string EnvironmentBlock(const std::vector<PakEnv>& given)
{
    std::vector<PakEnv> extra = WithTestCache(given);
    std::string block;
    char* strings = GetEnvironmentStringsA();
    for (const char* entry = strings; *entry; entry += strlen(entry) + 1) {
        bool replaced = false;
        for (const PakEnv& variable : extra)
            replaced = replaced || SameName(entry, variable.name);
        if (!replaced)
            block.append(entry, strlen(entry) + 1);
    }
    FreeEnvironmentStringsA(strings);
    for (const PakEnv& variable : extra)
        block += variable.name + "=" + variable.value + '\0';
    block += '\0';
    return block;
}

static HANDLE InheritableFile(const std::string& path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES security = {sizeof security, nullptr, TRUE};
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &security, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Waits for the child to end and closes its handles; its exit code, or -1 when it cannot be had.
static int AwaitExitCode(PROCESS_INFORMATION* process)
{
    WaitForSingleObject(process->hProcess, INFINITE);
    DWORD code = 0;
    int exit_code = GetExitCodeProcess(process->hProcess, &code) ? (int)code : -1;
    CloseHandle(process->hThread);
    CloseHandle(process->hProcess);
    return exit_code;
}

PakRun RunPak(const std::vector<std::string>& args, const std::string& cwd, const std::vector<PakEnv>& env)
{
    // Runs may start from several threads at once: each takes a number of its own.
    static std::atomic<int> run_numbers{0};
    int run_number = ++run_numbers;
    std::string out_path = CaptureFolder().Sub("out-" + std::to_string(run_number));
    std::string err_path = CaptureFolder().Sub("err-" + std::to_string(run_number));
    HANDLE input = InheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE output = InheritableFile(out_path, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE error = InheritableFile(err_path, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    std::string command = CommandLine(args);
    std::string environment = EnvironmentBlock(env);
    PROCESS_INFORMATION process = {};
    // DETACHED_PROCESS: no console, as for a program run from a script or a service.
    // Under Wine on a loaded machine a start now and then fails for want of the server's
    // attention: a few tries keep that from failing the test the program was started for.
    BOOL started = FALSE;
    DWORD start_error = 0;
    for (int attempt = 0; attempt < 5 && !started; attempt++) {
        if (attempt > 0)
            Sleep(200 * attempt);
        started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, DETACHED_PROCESS, &environment[0],
                                 cwd.empty() ? nullptr : cwd.c_str(), &startup, &process);
        if (!started)
            start_error = GetLastError();
    }
    CloseHandle(input);
    CloseHandle(output);
    CloseHandle(error);
    PakRun run = {-1, "", ""};
    if (!started) {
        run.err = "CreateProcess failed for " + command + " (error " + std::to_string((unsigned long)start_error) + ")";
        return run;
    }
    run.exit_code = AwaitExitCode(&process);
    run.out = ReadBytes(out_path);
    run.err = ReadBytes(err_path);
    return run;
}

// Starts pak with args in folder cwd, its standard output the writing end of a new pipe of
// pipe_size bytes (0: the system's size), its standard error into err_path; *read_end
// receives the pipe's other end. 1, or 0 when it could not be started.
static int StartPakIntoPipe(const std::vector<std::string>& args, const std::string& cwd, const std::string& err_path,
                            DWORD pipe_size, DWORD flags, PROCESS_INFORMATION* process, HANDLE* read_end)
{
    SECURITY_ATTRIBUTES security = {sizeof security, nullptr, TRUE};
    HANDLE write_end = nullptr;
    if (!CreatePipe(read_end, &write_end, &security, pipe_size))
        return 0;
    SetHandleInformation(*read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE input = InheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE error = InheritableFile(err_path, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = write_end;
    startup.hStdError = error;
    std::string command = CommandLine(args);
    std::string environment = EnvironmentBlock({});
    BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, flags, &environment[0],
                                  cwd.empty() ? nullptr : cwd.c_str(), &startup, process);
    CloseHandle(input);
    CloseHandle(error);
    CloseHandle(write_end);
    if (!started) {
        CloseHandle(*read_end);
        *read_end = nullptr;
        return 0;
    }
    return 1;
}

int StartPakOnConsole(const std::vector<std::string>& args, const std::string& cwd, PakConsoleChild* child)
{
    // A console event reaches only processes on the sender's console: a console of this
    // program's own, made once (the one a test runner may hand down need not take events).
    static const bool own_console = [] {
        FreeConsole();
        return AllocConsole() != 0;
    }();
    (void)own_console;
    static int run_number = 0;
    run_number++;
    child->err_path = CaptureFolder().Sub("console-err-" + std::to_string(run_number));
    PROCESS_INFORMATION process = {};
    HANDLE read_end = nullptr;
    if (!StartPakIntoPipe(args, cwd, child->err_path, 1, 0, &process, &read_end))
        return 0;
    CloseHandle(process.hThread);
    child->process = process.hProcess;
    child->pid = process.dwProcessId;
    child->out = read_end;
    return 1;
}

std::string ReadPakConsoleOutput(PakConsoleChild* child, size_t bytes)
{
    std::string got;
    char buffer[4096];
    DWORD n = 0;
    while (got.size() < bytes && ReadFile((HANDLE)child->out, buffer, sizeof buffer, &n, nullptr) && n > 0)
        got.append(buffer, n);
    return got;
}

// This program lets the console's Ctrl-C pass by: it is meant for pak.
static BOOL WINAPI IgnoreConsoleEvent(DWORD)
{
    return TRUE;
}

int SendCtrlC(const PakConsoleChild&)
{
    SetConsoleCtrlHandler(IgnoreConsoleEvent, TRUE);
    return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
}

// Reads a pipe to its end, throwing the bytes away (a thread's procedure: the system's
// calling convention, which a lambda lacks on 32-bit Windows).
static DWORD WINAPI DrainPipe(void* out)
{
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile((HANDLE)out, buffer, sizeof buffer, &n, nullptr) && n > 0) {
    }
    return 0;
}

long long WaitForPakConsole(PakConsoleChild* child, unsigned timeout_ms, std::string* err)
{
    // The rest of the output is read on a thread of its own, so a pak that goes on is not
    // held up by a full pipe.
    HANDLE reader = CreateThread(nullptr, 0, DrainPipe, child->out, 0, nullptr);
    long long code = -1;
    if (WaitForSingleObject((HANDLE)child->process, timeout_ms) == WAIT_OBJECT_0) {
        DWORD exit_code = 0;
        if (GetExitCodeProcess((HANDLE)child->process, &exit_code))
            code = (long long)exit_code;
    } else {
        TerminateProcess((HANDLE)child->process, 1);
        WaitForSingleObject((HANDLE)child->process, INFINITE);
    }
    if (reader) {
        WaitForSingleObject(reader, 5000);
        CloseHandle(reader);
    }
    CloseHandle((HANDLE)child->out);
    CloseHandle((HANDLE)child->process);
    child->out = nullptr;
    child->process = nullptr;
    *err = ReadBytes(child->err_path);
    return code;
}

PakRun RunPakIntoClosingPipe(const std::vector<std::string>& args, const std::string& cwd, size_t keep,
                             std::string* head)
{
    static int run_number = 0;
    run_number++;
    std::string err_path = CaptureFolder().Sub("pipe-err-" + std::to_string(run_number));
    PakRun run = {-1, "", ""};
    head->clear();
    PROCESS_INFORMATION process = {};
    HANDLE read_end = nullptr;
    if (!StartPakIntoPipe(args, cwd, err_path, 0, DETACHED_PROCESS, &process, &read_end)) {
        run.err = "cannot start " + CommandLine(args);
        return run;
    }
    char buffer[4096];
    while (head->size() < keep) {
        DWORD got = 0;
        DWORD want = (DWORD)(keep - head->size() < sizeof buffer ? keep - head->size() : sizeof buffer);
        if (!ReadFile(read_end, buffer, want, &got, nullptr) || got == 0)
            break;
        head->append(buffer, got);
    }
    CloseHandle(read_end);
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 124);
    run.exit_code = AwaitExitCode(&process);
    run.err = ReadBytes(err_path);
    return run;
}
#endif
