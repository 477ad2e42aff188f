// Making text safe to show on a terminal: control bytes, escape sequences and bytes the locale cannot show written as escapes.
#pragma once
#include <cstdio>
#include <string>

// The text with every control byte (0x00-0x1F, 0x7F), every UTF-8 encoded C1 control
// (U+0080-U+009F) and every byte that is no character in the locale's encoding (UTF-8
// letters in a plain C locale, bytes of another code page) written as a backslash and three
// octal digits, so that a name can neither move the cursor nor start an escape sequence nor
// forge a line.
// *escaped (when not null) becomes 1 when such a byte was escaped.
std::string EscapeForTerminal(const std::string& text, int* escaped);

// 1 when the bytes are valid UTF-8: no stray or missing continuation byte, no overlong
// form, no surrogate, nothing past U+10FFFF.
int IsUtf8(const char* text, size_t length);

// Writes length bytes of text to stream: escaped (EscapeForTerminal) when the stream is
// a terminal, as they are otherwise (a redirected stream keeps the engine's bytes).
void WriteShown(FILE* stream, const char* text, size_t length);

// What WriteShown saw so far: names kept as bytes (--name-codepage raw) that are no text
// in the host's encoding; UTF-8 names escaped on a terminal because the locale is plain
// ASCII. PrintNameHints (console_report.h) tells the user of them.
int SawNamesNotText();
int EscapedUtf8Names();
