// Making text safe to show on a terminal: control bytes and escape sequences written as escapes.
#pragma once
#include <cstdio>
#include <string>

// The text with every control byte (0x00-0x1F, 0x7F) and every UTF-8 encoded C1
// control (U+0080-U+009F) written as a backslash and three octal digits, so that a name
// can neither move the cursor nor start an escape sequence nor forge a line.
std::string EscapeControls(const std::string& text);

// 1 once text shown without a name code page held bytes that are not valid in the
// locale's encoding (names made on another system): the caller may then suggest
// --name-codepage.
int SawNamesOutsideLocale();

// Writes length bytes of text to stream: escaped when the stream is a terminal, as they
// are otherwise (a redirected stream keeps the engine's bytes).
void WriteShown(FILE* stream, const char* text, size_t length);
