// The one rule for an archive name, shared by the scan, the edits, the entry check and
// the unpack.
#include "engine/format/archive_name.h"

#include <cstring>

static int IsNameSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Why one component of a whole name cannot stand, or null.
static const char* NameComponentFault(const char* component, size_t length, int last)
{
    if (length == 2 && component[0] == '.' && component[1] == '.')
        return "its name has a '..' part";
    for (size_t i = 0; i < length; i++) {
        // Control bytes could forge log lines or move a terminal's cursor, and Windows
        // refuses them in names: no host gets them.
        if ((unsigned char)component[i] < 0x20)
            return "its name holds a control character";
    }
    return HostComponentFault(component, length, last);
}

const char* ArchiveNameFault(const char* name)
{
    if (!name || !name[0])
        return "its name is empty";
    if (IsNameSeparator(name[0]))
        return "its name begins with a folder separator";
    if (name[1] == ':')
        return "its name begins with a drive";
    const char* component = name;
    for (;;) {
        size_t length = strcspn(component, "\\/");
        if (const char* fault = NameComponentFault(component, length, component[length] == '\0'))
            return fault;
        if (component[length] == '\0')
            return nullptr;
        component += length + 1;
    }
}

int NameIsSafe(const char* name)
{
    return ArchiveNameFault(name) == nullptr;
}

const char* ArchiveComponentFault(const std::string& component)
{
    for (char c : component) {
        if (c == '\\')
            return "its name holds a backslash, which an archive reads as a folder separator";
        if (c == '/')
            return "its name holds a slash, which an archive reads as a folder separator";
    }
    return nullptr;
}
