// Running the pak program as a child process and collecting what its user would see.
#pragma once
#include <string>
#include <vector>

// What one run of pak left: its exit code and both output streams, byte for byte.
struct PakRun {
    int exit_code;  // -1 when the program could not be run or did not exit by itself
    std::string out;
    std::string err;
};

// An environment variable to set for the child (every other one is inherited).
struct PakEnv {
    std::string name;
    std::string value;
};

// Runs the pak program with args in folder cwd (empty: the test's own), with extra
// environment variables, standard input from the null device and no terminal.
PakRun RunPak(const std::vector<std::string>& args, const std::string& cwd = "",
              const std::vector<PakEnv>& env = {});

// The line end pak writes on this host.
extern const char kPakLineEnd[];

// The text with every "\n" turned into the host's line end, for expected output.
std::string HostLines(const std::string& text);

#ifndef _WIN32
// POSIX only: the words that run pak with args (its emulator first, where the tests run
// under one), and the pointer array execv takes over them (null-terminated; it points into
// words, which must outlive it).
std::vector<std::string> PakCommandWords(const std::vector<std::string>& args);
std::vector<char*> ArgvOf(std::vector<std::string>& words);

// POSIX only: runs pak with a pseudo-terminal as its controlling terminal. Each time the
// terminal shows the next of the prompts, the matching line of typed (plus "\n") is
// typed on it. *transcript receives everything pak showed on the terminal.
PakRun RunPakOnTerminal(const std::vector<std::string>& args, const std::string& cwd,
                        const std::vector<std::string>& prompts, const std::vector<std::string>& typed,
                        std::string* transcript);

// POSIX only: runs pak with standard output and standard error on a pseudo-terminal, with
// extra environment variables; *screen receives what the terminal showed (the terminal
// turns "\n" into "\r\n").
PakRun RunPakWithTerminalOutput(const std::vector<std::string>& args, const std::string& cwd, std::string* screen,
                                const std::vector<PakEnv>& env = {});
// POSIX only: a pak run whose standard output is a pipe that the test reads at its own
// pace (pak waits once the pipe is full), for signals that must reach it mid-run.
struct PakPiped {
    int pid = -1;
    int out_fd = -1;       // the reading end of pak's standard output; -1 once closed
    std::string err_path;  // the file that receives its standard error
};

// How such a run starts: signals ignored from the start (as nohup ignores SIGHUP), and a
// limit on the size of the files it writes (ulimit -f; 0: none). Core dumps are off.
struct PakStartOptions {
    std::vector<int> ignored_signals;
    long long file_size_limit = 0;
};

// Starts pak with args in folder cwd; 0 when it cannot be started.
int StartPakPiped(const std::vector<std::string>& args, const std::string& cwd, const PakStartOptions& options,
                  PakPiped* child);
// Reads pak's output until at least `bytes` have come or it ends; returns what came.
std::string ReadPakOutput(PakPiped* child, size_t bytes);
// Closes the reading end of pak's output, as `head` does once it has its lines.
void ClosePakOutput(PakPiped* child);
// Reads the rest of pak's output (while it is open), waits for pak to end and returns its
// wait status (WIFSIGNALED, WEXITSTATUS, ...); *err receives its standard error.
int WaitForPak(PakPiped* child, std::string* rest, std::string* err);
#endif

#ifdef _WIN32
// Windows only: a pak run on a console of this program's own (made at the first start),
// its standard output a pipe of one small buffer that the test reads at its own pace (pak
// waits once it is full), so that a console event reaches it mid-run.
struct PakConsoleChild {
    void* process = nullptr;  // the process handle
    unsigned long pid = 0;
    void* out = nullptr;      // the reading end of its standard output
    std::string err_path;     // the file that receives its standard error
};
// Starts pak with args in folder cwd; 0 when it cannot be started.
int StartPakOnConsole(const std::vector<std::string>& args, const std::string& cwd, PakConsoleChild* child);
// Reads pak's output until at least `bytes` have come or it ends; returns what came.
std::string ReadPakConsoleOutput(PakConsoleChild* child, size_t bytes);
// Sends Ctrl-C to the console the child shares with this program, which lets it pass by;
// 1 when it was sent.
int SendCtrlC(const PakConsoleChild& child);
// Reads the rest of its output, waits up to timeout_ms for it to end (then kills it) and
// returns its exit code (-1 when it had to be killed); *err receives its standard error.
long long WaitForPakConsole(PakConsoleChild* child, unsigned timeout_ms, std::string* err);
// Windows only: runs pak with standard output into a pipe of which the test reads the first
// `keep` bytes (into *head) and then closes its end, as `pak list | head -1` does.
PakRun RunPakIntoClosingPipe(const std::vector<std::string>& args, const std::string& cwd, size_t keep,
                             std::string* head);
#endif
