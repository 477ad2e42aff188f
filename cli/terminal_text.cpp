// Escaping bytes in text bound for a terminal, as tar and ls do with odd names, and the hints about names that do not show right.
#include "cli/terminal_text.h"

#include "cli/console.h"
#include "engine/engine.h"

static void AppendOctal(std::string* out, unsigned char byte)
{
    char text[5] = {'\\', (char)('0' + (byte >> 6)), (char)('0' + ((byte >> 3) & 7)), (char)('0' + (byte & 7)), 0};
    *out += text;
}

// 1 when the two bytes at text[i] encode a C1 control (U+0080-U+009F) in UTF-8.
static int IsUtf8C1(const std::string& text, size_t i)
{
    return (unsigned char)text[i] == 0xC2 && i + 1 < text.size() && (unsigned char)text[i + 1] >= 0x80 &&
           (unsigned char)text[i + 1] <= 0x9F;
}

std::string EscapeForTerminal(const std::string& text, int* escaped)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char c = (unsigned char)text[i];
        size_t length = c < 0x80 ? 1 : LocaleCharLength(text.data() + i, text.size() - i);
        if (c < 0x20 || c == 0x7F) {
            AppendOctal(&out, c);
            i++;
        } else if (IsUtf8C1(text, i)) {
            AppendOctal(&out, c);
            AppendOctal(&out, (unsigned char)text[i + 1]);
            i += 2;
        } else if (length == 0) {
            AppendOctal(&out, c);
            if (escaped)
                *escaped = 1;
            i++;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

int IsUtf8(const char* text, size_t length)
{
    const unsigned char* bytes = (const unsigned char*)text;
    for (size_t i = 0; i < length;) {
        unsigned char c = bytes[i];
        if (c < 0x80) {
            i++;
            continue;
        }
        size_t more = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
        if (more == 0 || length - i <= more)
            return 0;
        // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
        unsigned char low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
        unsigned char high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
        if (bytes[i + 1] < low || bytes[i + 1] > high)
            return 0;
        for (size_t k = 2; k <= more; k++)
            if ((bytes[i + k] & 0xC0) != 0x80)
                return 0;
        i += more + 1;
    }
    return 1;
}

static int g_saw_names_not_text = 0;    // raw names that are no text in the host's encoding
static int g_escaped_utf8_names = 0;    // UTF-8 escaped on a terminal of a plain ASCII locale

// Host file names are in the locale's encoding, and UTF-8 when the locale is plain ASCII.
static int FitsHostNames(const char* text, size_t length)
{
    return LocaleIsAscii() ? IsUtf8(text, length) : TextFitsLocale(text, length);
}

void WriteShown(FILE* stream, const char* text, size_t length)
{
    if (!g_saw_names_not_text && !NameCodepage()[0] && !FitsHostNames(text, length))
        g_saw_names_not_text = 1;
    if (!StreamIsTerminal(stream)) {
        fwrite(text, 1, length, stream);
        return;
    }
    int escaped = 0;
    std::string shown = EscapeForTerminal(std::string(text, length), &escaped);
    if (escaped && LocaleIsAscii() && IsUtf8(text, length))
        g_escaped_utf8_names = 1;
    WriteTerminalText(stream, shown.data(), shown.size());
}

int SawNamesNotText()
{
    return g_saw_names_not_text;
}

int EscapedUtf8Names()
{
    return g_escaped_utf8_names;
}
