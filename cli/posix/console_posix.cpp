// Console facilities on POSIX: isatty, the window size ioctl, and a prompt on /dev/tty with echo off.
#include "cli/console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <cwchar>

// Answers questions about the terminal and the locale's characters, and reads a line with echo
// off. The hidden read opens /dev/tty itself, so redirected standard streams do not affect it. It
// stores the descriptor and the old mode in file-level variables, then hooks the signals, and only
// then changes the mode; the signal handler works from those variables, so that order must stay.
// The character functions follow LC_CTYPE, so PrepareConsole has to run before them.
const char kConsoleLineEnd[] = "\n";

void PrepareConsole()
{
    // Without this call the process stays in the "C" locale, and mbrtowc and nl_langinfo would
    // answer for that one.
    setlocale(LC_CTYPE, "");
}

int StreamIsTerminal(FILE* stream)
{
    return isatty(fileno(stream)) ? 1 : 0;
}

void WriteTerminalText(FILE* stream, const char* text, size_t length)
{
    fwrite(text, 1, length, stream);
}

int TextFitsLocale(const char* text, size_t length)
{
    for (size_t i = 0; i < length;) {
        size_t used = LocaleCharLength(text + i, length - i);
        if (used == 0)
            return 0;
        i += used;
    }
    return 1;
}

// Gives 0 for bytes that are invalid or cut off by left: in a UTF-8 locale C3 A9 gives 2, C3 alone
// 0. The first byte is read unchecked, so left must be at least 1.
size_t LocaleCharLength(const char* text, size_t left)
{
    if ((unsigned char)text[0] < 0x80)
        return 1;
    mbstate_t state;
    memset(&state, 0, sizeof state);
    wchar_t wide;
    size_t used = mbrtowc(&wide, text, left, &state);
    if (used == (size_t)-1 || used == (size_t)-2 || used == 0)
        return 0;
    return used;
}

int LocaleIsAscii()
{
    const char* codeset = nl_langinfo(CODESET);
    return !codeset || !codeset[0] || strcmp(codeset, "ANSI_X3.4-1968") == 0 || strcmp(codeset, "ASCII") == 0;
}

int TerminalColumns(FILE* stream)
{
    struct winsize size;
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0)
        return 0;
    // A terminal whose size was never set can report 0, the same answer as a failed ioctl.
    return size.ws_col;
}

// While echo is off, a signal that ends the process must give the terminal back as it was.
static int g_prompt_fd = -1;
static struct termios g_prompt_saved_mode;
static const int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
static const int kPromptSignalCount = sizeof kPromptSignals / sizeof kPromptSignals[0];
static struct sigaction g_previous_actions[kPromptSignalCount];

static void RestoreTerminalAndRaise(int signal_number)
{
    tcsetattr(g_prompt_fd, TCSAFLUSH, &g_prompt_saved_mode);
    // The signal is blocked while its handler runs, so the raised one arrives on return and, with
    // the default action back, ends the process by that signal.
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

static void CatchPromptSignals()
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = RestoreTerminalAndRaise;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kPromptSignalCount; i++)
        sigaction(kPromptSignals[i], &action, &g_previous_actions[i]);
}

static void ReleasePromptSignals()
{
    for (int i = 0; i < kPromptSignalCount; i++)
        sigaction(kPromptSignals[i], &g_previous_actions[i], nullptr);
}

// Reads up to the line end; 1 when a line end came, 0 at the end of input or on an error.
static int ReadTerminalLine(int fd, char* buffer, size_t size)
{
    size_t length = 0;
    for (;;) {
        char c;
        ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            buffer[length] = 0;
            return 0;
        }
        if (c == '\n' || c == '\r')
            break;
        // Characters that do not fit are dropped but still read up to the line end; a size of 8
        // keeps 7 and the terminating null.
        if (length + 1 < size)
            buffer[length++] = c;
    }
    buffer[length] = 0;
    return 1;
}

int ReadHiddenLine(const char* prompt, char* buffer, size_t size, std::string* error)
{
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::string("cannot open the terminal '/dev/tty': ") + strerror(errno);
        return 0;
    }
    struct termios mode;
    if (tcgetattr(fd, &mode) != 0) {
        *error = std::string("cannot read the mode of the terminal '/dev/tty': ") + strerror(errno);
        close(fd);
        return 0;
    }
    g_prompt_fd = fd;
    g_prompt_saved_mode = mode;
    CatchPromptSignals();
    struct termios hidden = mode;
    hidden.c_lflag &= ~(tcflag_t)(ECHO | ECHOE | ECHOK | ECHONL);
    // Canonical mode leaves backspace to the terminal, so the reader gets only the edited line.
    hidden.c_lflag |= ICANON;
    if (tcsetattr(fd, TCSAFLUSH, &hidden) != 0) {
        *error = std::string("cannot turn off echo on the terminal '/dev/tty': ") + strerror(errno);
        ReleasePromptSignals();
        close(fd);
        return 0;
    }
    // The prompt goes out only once echo is off, so nothing typed after it can show.
    ssize_t ignored = write(fd, prompt, strlen(prompt));
    int complete = ReadTerminalLine(fd, buffer, size);
    // The mode goes back before the handlers are released, so a signal arriving in between still
    // restores the terminal.
    tcsetattr(fd, TCSAFLUSH, &mode);
    ReleasePromptSignals();
    ignored = write(fd, "\n", 1);
    (void)ignored;
    close(fd);
    if (!complete) {
        // A partly typed line must not stay in the caller's buffer.
        WipeBytes(buffer, size);
        buffer[0] = 0;
        *error = "no line was entered on the terminal '/dev/tty' (end of input)";
        return 0;
    }
    return 1;
}

int StdoutPipeClosed()
{
    return 0;
}
