// Console facilities on Windows: console handles, binary streams, a prompt on CONIN$ with echo off.
#include "cli/console.h"
#include "engine/engine_host.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>
#include <string>

const char kConsoleLineEnd[] = "\r\n";

void PrepareConsole()
{
    // The tool writes "\r\n" itself; text mode would turn it into "\r\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

static HANDLE StreamHandle(FILE* stream)
{
    return (HANDLE)_get_osfhandle(_fileno(stream));
}

// _isatty also says yes for NUL and serial devices; only a console accepts GetConsoleMode.
int StreamIsTerminal(FILE* stream)
{
    DWORD mode;
    HANDLE handle = StreamHandle(stream);
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? 1 : 0;
}

void WriteTerminalText(FILE* stream, const char* text, size_t length)
{
    HANDLE handle = StreamHandle(stream);
    int wide_length = length ? MultiByteToWideChar(CP_ACP, 0, text, (int)length, nullptr, 0) : 0;
    std::wstring wide(wide_length > 0 ? (size_t)wide_length : 0, L'\0');
    if (wide_length > 0)
        MultiByteToWideChar(CP_ACP, 0, text, (int)length, &wide[0], wide_length);
    DWORD written;
    // What went to the stream before must reach the console first.
    fflush(stream);
    if (wide_length <= 0 || !WriteConsoleW(handle, wide.data(), (DWORD)wide.size(), &written, nullptr))
        fwrite(text, 1, length, stream);
}

int TextFitsLocale(const char*, size_t)
{
    return 1;
}

size_t LocaleCharLength(const char*, size_t)
{
    return 1;
}

int LocaleIsAscii()
{
    return 0;
}

int TerminalColumns(FILE* stream)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(StreamHandle(stream), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

// While echo is off, Ctrl+C or a closed console must give the console back as it was.
static HANDLE g_prompt_input = INVALID_HANDLE_VALUE;
static DWORD g_prompt_saved_mode;

static BOOL WINAPI RestoreConsoleOnBreak(DWORD)
{
    SetConsoleMode(g_prompt_input, g_prompt_saved_mode);
    return FALSE;
}

static HANDLE OpenConsoleDevice(const char* name)
{
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

static void WriteConsoleText(HANDLE output, const char* text)
{
    DWORD written;
    WriteFile(output, text, (DWORD)strlen(text), &written, nullptr);
}

// Reads up to the line end; 1 when a line end came, 0 at the end of input or on an error.
static int ReadConsoleLine(HANDLE input, char* buffer, size_t size)
{
    size_t length = 0;
    for (;;) {
        char c;
        DWORD got = 0;
        if (!ReadFile(input, &c, 1, &got, nullptr) || got == 0) {
            buffer[length] = 0;
            return 0;
        }
        if (c == '\r')
            continue;
        if (c == '\n')
            break;
        if (length + 1 < size)
            buffer[length++] = c;
    }
    buffer[length] = 0;
    return 1;
}

int ReadHiddenLine(const char* prompt, char* buffer, size_t size, std::string* error)
{
    HANDLE input = OpenConsoleDevice("CONIN$");
    if (input == INVALID_HANDLE_VALUE) {
        *error = "cannot open the console 'CONIN$': " + LastHostError();
        return 0;
    }
    HANDLE output = OpenConsoleDevice("CONOUT$");
    if (output == INVALID_HANDLE_VALUE) {
        *error = "cannot open the console 'CONOUT$': " + LastHostError();
        CloseHandle(input);
        return 0;
    }
    DWORD mode;
    if (!GetConsoleMode(input, &mode)) {
        *error = "cannot read the mode of the console 'CONIN$': " + LastHostError();
        CloseHandle(output);
        CloseHandle(input);
        return 0;
    }
    g_prompt_input = input;
    g_prompt_saved_mode = mode;
    SetConsoleCtrlHandler(RestoreConsoleOnBreak, TRUE);
    SetConsoleMode(input, (mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~(DWORD)ENABLE_ECHO_INPUT);
    WriteConsoleText(output, prompt);
    int complete = ReadConsoleLine(input, buffer, size);
    SetConsoleMode(input, mode);
    SetConsoleCtrlHandler(RestoreConsoleOnBreak, FALSE);
    WriteConsoleText(output, "\r\n");
    CloseHandle(output);
    CloseHandle(input);
    if (!complete) {
        WipeBytes(buffer, size);
        buffer[0] = 0;
        *error = "no line was entered on the console 'CONIN$' (end of input)";
        return 0;
    }
    return 1;
}

// The system says ERROR_NO_DATA (or ERROR_BROKEN_PIPE) for a write to a pipe whose reader
// is gone; the C runtime's word for it is EINVAL (or EPIPE).
int StdoutPipeClosed()
{
    DWORD error = GetLastError();
    int error_number = errno;
    int pipe = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_PIPE;
    // The failure's own reason stays for a caller that tells it.
    SetLastError(error);
    errno = error_number;
    return pipe && (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE || error_number == EINVAL ||
                    error_number == EPIPE);
}
