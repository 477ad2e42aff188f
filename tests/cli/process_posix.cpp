// Running pak as a child process on POSIX: fork and execve, output captured in files, optional pty.
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <atomic>

#include "cli/pak_process.h"
#include "support/test_support.h"

// Starts pak with fork and execve and gathers its exit status and output for the tests. Each way
// to start it first fills a ChildPlan, so that arguments, environment and paths are ready before
// the fork. RunPak and the terminal runs wait for the end and return a PakRun, read back from
// numbered files in one shared capture folder. StartPakPiped instead returns while pak runs; the
// caller then reads or closes the pipe and must finish with WaitForPak, which also reaps the
// child.
extern char** environ;

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be visible in this source only.
const char kPakLineEnd[] = "\n";

// Expected texts are written with "\n", which is already the line end here, so nothing is
// replaced.
std::string HostLines(const std::string& text)
{
    return text;
}

// The folder that holds the captured output of every run; removed when the tests end.
static const TempDir& CaptureFolder()
{
    // Made at the first call, which C++ guards against several threads arriving at once, and kept
    // until the program exits, so paths handed out earlier stay valid between runs.
    static TempDir folder;
    return folder;
}

// pak keeps an update cache in the user's cache folder: runs of the tests keep theirs in
// the tests' own folder, unless a test names one.
static std::vector<PakEnv> WithTestCache(const std::vector<PakEnv>& given)
{
    std::vector<PakEnv> extra = given;
    bool named = false;
    for (const PakEnv& variable : given)
        named = named || variable.name == "XDG_CACHE_HOME";
    // A test that names the variable itself keeps its own value; all the others share one cache
    // folder, also between runs.
    if (!named)
        extra.push_back({"XDG_CACHE_HOME", CaptureFolder().Sub("cache")});
    return extra;
}

// Copies the inherited entries that are not overridden, then appends the given ones. Dropping the
// old entry first matters, because with two entries of one name it would depend on the reader
// which one counts.
static std::vector<std::string> ChildEnvironment(const std::vector<PakEnv>& given)
{
    std::vector<PakEnv> extra = WithTestCache(given);
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; entry++) {
        bool replaced = false;
        // The "=" is part of the comparison, so that setting PATH replaces "PATH=/bin" but leaves
        // "PATH_INFO=x" alone.
        for (const PakEnv& variable : extra)
            replaced = replaced || strncmp(*entry, (variable.name + "=").c_str(), variable.name.size() + 1) == 0;
        if (!replaced)
            entries.push_back(*entry);
    }
    for (const PakEnv& variable : extra)
        entries.push_back(variable.name + "=" + variable.value);
    return entries;
}

// The pointers lead into the strings themselves. The vector must not grow, change or go away while
// they are in use; short texts may even lie inside the string objects, so moving those objects is
// enough to break them.
static std::vector<char*> PointerArray(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& text : strings)
        pointers.push_back(&text[0]);
    // execve finds the end of both its arrays by this null pointer.
    pointers.push_back(nullptr);
    return pointers;
}

// The first word is the file that execve starts. With PAK_EXE_RUNNER defined that is the runner,
// and pak's path becomes its first argument; without it {"list", "a.pak"} becomes pak's path,
// "list", "a.pak".
std::vector<std::string> PakCommandWords(const std::vector<std::string>& args)
{
    std::vector<std::string> words;
#ifdef PAK_EXE_RUNNER
    words.push_back(PAK_EXE_RUNNER);
#endif
    words.push_back(PAK_EXE);
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

std::vector<char*> ArgvOf(std::vector<std::string>& words)
{
    return PointerArray(words);
}

// Everything the child needs, prepared before the fork so that the child only makes calls.
struct ChildPlan {
    std::vector<std::string> argv_strings;
    std::vector<std::string> env_strings;
    // These two point into the string vectors above. A copied plan would still point into the
    // original's strings, so a plan is filled in place and passed by reference.
    std::vector<char*> argv;
    std::vector<char*> envp;
    std::string cwd;
    std::string out_path;
    std::string err_path;
    int output_to_terminal = 0;  // standard output and error go to the terminal given as input
};

static void PreparePlan(const std::vector<std::string>& args, const std::string& cwd,
                        const std::vector<PakEnv>& env, ChildPlan* plan)
{
    // Runs may start from several threads at once: each takes a number of its own.
    static std::atomic<int> run_numbers{0};
    // The incremented value is taken in the same atomic step, so no two runs share files: the
    // first gets out-1 and err-1.
    int run_number = ++run_numbers;
    plan->argv_strings = PakCommandWords(args);
    plan->env_strings = ChildEnvironment(env);
    // Taken only once both string vectors are complete, since a later push_back could move the
    // strings.
    plan->argv = PointerArray(plan->argv_strings);
    plan->envp = PointerArray(plan->env_strings);
    plan->cwd = cwd;
    plan->out_path = CaptureFolder().Sub("out-" + std::to_string(run_number));
    plan->err_path = CaptureFolder().Sub("err-" + std::to_string(run_number));
}

// In the child after the fork: standard streams, folder, then the program.
[[noreturn]] static void ExecChild(const ChildPlan& plan, int input_fd)
{
    // Opened before the change of folder. A terminal run creates these files too but leaves them
    // empty, so its PakRun has empty out and err and the text is in the transcript.
    int out = open(plan.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(plan.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (plan.output_to_terminal) {
        out = input_fd;
        err = input_fd;
    }
    // Also catches an input that could not be opened, since dup2 fails on -1. Exit code 126 stands
    // for a failed preparation, 127 for a failed execve.
    if (out < 0 || err < 0 || dup2(input_fd, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
        _exit(126);
    if (!plan.cwd.empty() && chdir(plan.cwd.c_str()) != 0)
        _exit(126);
    execve(plan.argv[0], plan.argv.data(), plan.envp.data());
    // Reached only when execve fails. _exit skips the destructors of static objects, so the child
    // does not remove the capture folder that the tests still use.
    _exit(127);
}

// WEXITSTATUS has a meaning only after a normal exit. An exit with 2 gives 2; a child ended by a
// signal, such as the SIGKILL of DriveTerminal, gives -1.
static int ExitCodeOf(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Call it after waitpid, when pak has written its last. A file is missing if the child ended
// before opening it, and then counts as empty output.
static PakRun Collect(const ChildPlan& plan, int status)
{
    PakRun run;
    run.exit_code = ExitCodeOf(status);
    run.out = FileExists(plan.out_path) ? ReadBytes(plan.out_path) : "";
    run.err = FileExists(plan.err_path) ? ReadBytes(plan.err_path) : "";
    return run;
}

PakRun RunPak(const std::vector<std::string>& args, const std::string& cwd, const std::vector<PakEnv>& env)
{
    ChildPlan plan;
    PreparePlan(args, cwd, env, &plan);
    pid_t pid = fork();
    if (pid == 0) {
        // A session of its own: no controlling terminal, as in a script or a service.
        setsid();
        int null_fd = open("/dev/null", O_RDONLY);
        ExecChild(plan, null_fd);
    }
    if (pid < 0)
        return PakRun{-1, "", "fork failed"};
    int status = 0;
    // A signal to the test may interrupt the wait. Without the retry status would still be 0,
    // which ExitCodeOf reads as success.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return Collect(plan, status);
}

// Reads what the terminal shows and types each line once its prompt has appeared.
static void DriveTerminal(int master, pid_t pid, const std::vector<std::string>& prompts,
                          const std::vector<std::string>& typed, std::string* transcript)
{
    // One limit for the whole conversation, not for each prompt. The poll below waits at most 100
    // ms, so the limit is looked at even when the terminal stays silent.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    size_t next = 0;
    size_t search_from = 0;
    for (;;) {
        struct pollfd poll_fd = {master, POLLIN, 0};
        if (poll(&poll_fd, 1, 100) > 0) {
            char buffer[256];
            ssize_t got = read(master, buffer, sizeof buffer);
            if (got <= 0)
                return;  // the child closed its side of the terminal
            transcript->append(buffer, got);
        }
        if (next < prompts.size() && next < typed.size()) {
            // Searches the collected transcript rather than the last read, so a prompt split over
            // two reads is found. Starting behind the previous match makes a repeated prompt count
            // only when shown again: after a match of 10 characters at 0, the search goes on from
            // 10.
            size_t at = transcript->find(prompts[next], search_from);
            if (at != std::string::npos) {
                std::string line = typed[next] + "\n";
                ssize_t ignored = write(master, line.data(), line.size());
                (void)ignored;
                search_from = at + prompts[next].size();
                next++;
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // The caller still waits for the child, and the kill then shows as exit code -1.
            kill(pid, SIGKILL);
            return;
        }
    }
}

static PakRun RunOnPty(const std::vector<std::string>& args, const std::string& cwd,
                       const std::vector<std::string>& prompts, const std::vector<std::string>& typed,
                       std::string* transcript, int output_to_terminal, const std::vector<PakEnv>& env)
{
    transcript->clear();
    // O_NOCTTY keeps this terminal from becoming the controlling terminal of the test program.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return PakRun{-1, "", "no pseudo-terminal"};
    // Copied at once, because ptsname returns a buffer that a later call may overwrite.
    std::string slave_name = ptsname(master);
    ChildPlan plan;
    PreparePlan(args, cwd, env, &plan);
    plan.output_to_terminal = output_to_terminal;
    pid_t pid = fork();
    if (pid == 0) {
        // Only a session leader without a controlling terminal can gain one by opening it, so this
        // comes before the open.
        setsid();
        // The first terminal a session leader opens becomes its controlling terminal.
        int slave = open(slave_name.c_str(), O_RDWR);
        if (slave < 0)
            _exit(126);
        close(master);
        ExecChild(plan, slave);
    }
    if (pid < 0) {
        close(master);
        return PakRun{-1, "", "fork failed"};
    }
    // Reading comes before waiting: a child that fills the terminal's buffer would block, and
    // waitpid would never return.
    DriveTerminal(master, pid, prompts, typed, transcript);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Kept open until the child has ended, as closing the master hangs up the terminal.
    close(master);
    return Collect(plan, status);
}

PakRun RunPakOnTerminal(const std::vector<std::string>& args, const std::string& cwd,
                        const std::vector<std::string>& prompts, const std::vector<std::string>& typed,
                        std::string* transcript)
{
    // With 0, standard output and error still go to the files; the transcript holds what reaches
    // the terminal itself, such as prompts.
    return RunOnPty(args, cwd, prompts, typed, transcript, 0, {});
}

PakRun RunPakWithTerminalOutput(const std::vector<std::string>& args, const std::string& cwd, std::string* screen,
                                const std::vector<PakEnv>& env)
{
    // Without prompts nothing is typed, and DriveTerminal only collects the screen.
    return RunOnPty(args, cwd, {}, {}, screen, 1, env);
}

int StartPakPiped(const std::vector<std::string>& args, const std::string& cwd, const PakStartOptions& options,
                  PakPiped* child)
{
    ChildPlan plan;
    PreparePlan(args, cwd, {}, &plan);
    int out_pipe[2];
    if (pipe(out_pipe) != 0)
        return 0;
    // Empties the test's own stdio buffers, so that the child doesn't inherit unwritten text.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        // If pak kept a reading end itself, its writes would not fail after ClosePakOutput,
        // because the pipe would still have a reader.
        close(out_pipe[0]);
        // The signals as a shell leaves them, whatever the test runner changed, then the
        // ones this run ignores.
        sigset_t none;
        sigemptyset(&none);
        // The signal mask survives execve, and so do ignored signals; handlers do not.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ})
            signal(signal_number, SIG_DFL);
        // Comes after the defaults, which would otherwise undo it for a signal in both lists, such
        // as SIGHUP.
        for (int signal_number : options.ignored_signals)
            signal(signal_number, SIG_IGN);
        struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        // The limit holds for every file pak writes, including the one for its standard error.
        // Going beyond it raises SIGXFSZ, or fails the write if that signal is ignored.
        if (options.file_size_limit > 0) {
            struct rlimit limit = {(rlim_t)options.file_size_limit, (rlim_t)options.file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        int err = open(plan.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int null_fd = open("/dev/null", O_RDONLY);
        if (err < 0 || null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(out_pipe[1], 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        if (!plan.cwd.empty() && chdir(plan.cwd.c_str()) != 0)
            _exit(126);
        execve(plan.argv[0], plan.argv.data(), plan.envp.data());
        _exit(127);
    }
    // While the test held a writing end, reads would never see the end of the output.
    close(out_pipe[1]);
    if (pid < 0) {
        close(out_pipe[0]);
        return 0;
    }
    child->pid = pid;
    child->out_fd = out_pipe[0];
    child->err_path = plan.err_path;
    return 1;
}

// Can return more than asked, since it reads in blocks of up to 4096: a request for 1 byte may
// bring 4096. Fewer bytes mean that the output ended, failed or was already closed.
std::string ReadPakOutput(PakPiped* child, size_t bytes)
{
    std::string got;
    char buffer[4096];
    while (child->out_fd >= 0 && got.size() < bytes) {
        ssize_t n = read(child->out_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got.append(buffer, (size_t)n);
    }
    return got;
}

void ClosePakOutput(PakPiped* child)
{
    if (child->out_fd >= 0)
        close(child->out_fd);
    // Makes a second close harmless, and later reads return an empty string.
    child->out_fd = -1;
}

// Drains the pipe before waiting, since pak blocks while it is full. After ClosePakOutput there is
// nothing to read and *rest is empty.
int WaitForPak(PakPiped* child, std::string* rest, std::string* err)
{
    *rest = ReadPakOutput(child, (size_t)-1);
    ClosePakOutput(child);
    int status = 0;
    while (waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
    *err = FileExists(child->err_path) ? ReadBytes(child->err_path) : "";
    // The raw status, not an exit code, so that a test can tell which signal ended pak.
    return status;
}
#endif
