// Escaping control bytes in text bound for a terminal, as tar and ls do with odd names.
#include "cli/terminal_text.h"

#include "cli/console.h"
#include "engine/name_codepage.h"

static void AppendOctal(std::string* out, unsigned char byte)
{
    char text[5] = {'\\', (char)('0' + (byte >> 6)), (char)('0' + ((byte >> 3) & 7)), (char)('0' + (byte & 7)), 0};
    *out += text;
}

std::string EscapeControls(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = (unsigned char)text[i];
        if (c < 0x20 || c == 0x7F) {
            AppendOctal(&out, c);
        } else if (c == 0xC2 && i + 1 < text.size() && (unsigned char)text[i + 1] >= 0x80 &&
                   (unsigned char)text[i + 1] <= 0x9F) {
            AppendOctal(&out, c);
            AppendOctal(&out, (unsigned char)text[++i]);
        } else {
            out += (char)c;
        }
    }
    return out;
}

static int g_saw_names_outside_locale = 0;

int SawNamesOutsideLocale()
{
    return g_saw_names_outside_locale;
}

void WriteShown(FILE* stream, const char* text, size_t length)
{
    if (!g_saw_names_outside_locale && !NameCodepage()[0] && !TextFitsLocale(text, length))
        g_saw_names_outside_locale = 1;
    if (!StreamIsTerminal(stream)) {
        fwrite(text, 1, length, stream);
        return;
    }
    std::string shown = EscapeControls(std::string(text, length));
    WriteTerminalText(stream, shown.data(), shown.size());
}
