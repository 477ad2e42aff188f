// Windows's own rules for a name it makes a file under: no devices, no colons, no folder
// whose name ends in a dot or a space.
#include "engine/format/archive_name.h"

#include <cstring>

#include "engine/format/ascii_case.h"

static bool EqualsIgnoreCase(const char* a, size_t a_length, const char* b)
{
    size_t b_length = strlen(b);
    if (a_length != b_length)
        return false;
    for (size_t i = 0; i < a_length; i++) {
        if (UpperAsciiChar(a[i]) != b[i])
            return false;
    }
    return true;
}

// Windows opens the device rather than a file for these names, whatever extension
// follows and with trailing spaces before it ("con.txt", "Com1 .log").
static bool IsDeviceName(const char* component, size_t length)
{
    static const char* const kDevices[] = {
        "CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$", "COM1", "COM2", "COM3", "COM4", "COM5",
        "COM6", "COM7", "COM8", "COM9", "LPT1",   "LPT2",    "LPT3", "LPT4", "LPT5", "LPT6", "LPT7",
        "LPT8", "LPT9",
    };
    size_t base = 0;
    while (base < length && component[base] != '.')
        base++;
    while (base > 0 && component[base - 1] == ' ')
        base--;
    for (const char* device : kDevices) {
        if (EqualsIgnoreCase(component, base, device))
            return true;
    }
    return false;
}

const char* HostComponentFault(const char* component, size_t length, int last)
{
    // Windows drops the dots and spaces a file's own name ends in, and the game's lookup
    // of it does the same; a folder of such a name is made without them, so the files in
    // it could not be created where their path points.
    if (!last && length > 0 && (component[length - 1] == '.' || component[length - 1] == ' ') &&
        !(length == 1 || (length == 2 && component[0] == '.')))
        return "its folder's name ends in a dot or a space, which Windows drops";
    // A colon names an alternate data stream or a drive: never an ordinary file.
    if (memchr(component, ':', length))
        return "its name holds a colon, which Windows reads as a drive or a stream";
    if (IsDeviceName(component, length))
        return "its name is one Windows keeps for a device (CON, AUX, COM1, ...)";
    return nullptr;
}
