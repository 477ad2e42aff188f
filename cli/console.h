// Console facilities that differ between hosts: terminals, the hidden prompt, line ends, wiping.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

#include "engine/engine.h"

// The line end of this host's consoles and text files ("\n" or "\r\n").
extern const char kConsoleLineEnd[];

// Prepares the process for console work: the user's locale (names are converted in its
// encoding), and on Windows binary standard streams, since the tool writes its own line
// ends. Called once, first thing.
void PrepareConsole();

// 1 when the stream is an interactive terminal or console.
int StreamIsTerminal(FILE* stream);

// Writes text (in the host's encoding) to a stream that is a terminal. On a Windows
// console it goes through the console's wide interface, so that the ANSI code page's
// letters show right whatever code page the console is set to.
void WriteTerminalText(FILE* stream, const char* text, size_t length);

// 1 when the bytes are valid text in the encoding of the user's locale (always on
// Windows, where names are in the ANSI code page already).
int TextFitsLocale(const char* text, size_t length);

// The number of bytes (at most left, at least 1) of the character at text in the
// encoding of the user's locale, or 0 when they form none (always 1 on Windows).
size_t LocaleCharLength(const char* text, size_t left);

// 1 when the user's locale is plain ASCII (C or POSIX): its terminal shows no letter
// beyond ASCII, while host file names are taken as UTF-8 (0 on Windows).
int LocaleIsAscii();

// 1 when the write to standard output that just failed failed because the reader closed
// the pipe (`pak list game.pak | head -1`). On Windows pak then ends quietly with status 1,
// as SIGPIPE ends it quietly on POSIX, where this is 0: a closed pipe that did not end pak
// (its signal ignored) is told like any other failed write.
int StdoutPipeClosed();

// Width in columns of the terminal behind the stream, or 0 when it is not known.
int TerminalColumns(FILE* stream);

// Shows prompt on the user's terminal and reads one line with echo turned off. The line
// (without its line end, cut to size - 1 bytes) lands NUL-terminated in buffer. 1 on
// success; 0 with the reason in *error when there is no terminal or it cannot be read.
int ReadHiddenLine(const char* prompt, char* buffer, size_t size, std::string* error);

