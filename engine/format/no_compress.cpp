// The no-compress extension list: built from the user's text, looked up per file.
#include "engine/format/no_compress.h"

#include <cstring>
#include <string>

#include "engine/format/pak_format.h"
#include "report/report.h"

void BuildNoCompressListInto(NoCompressList* list, const char* text, const ReportSink* sink)
{
    LogAppend(sink, "Extentions: ");
    memset(list, 0, sizeof *list);
    int slot = 0;
    const char* p = text;
    while (p && *p && slot < kNoCompressSlots) {
        while (*p == ' ')
            p++;
        if (!*p)
            break;
        const char* end = p;
        while (*end && *end != ' ')
            end++;
        // A slot holds 15 characters. A longer token cannot be held, so it is logged
        // but matches nothing (its files are compressed) rather than matching a prefix.
        size_t length = (size_t)(end - p);
        if (length < (size_t)kNoCompressSlotSize) {
            memcpy(list->slots[slot], p, length);
            list->slots[slot][length] = '\0';
            slot++;
        }
        std::string token(p, length);  // logged as typed
        LogAppend(sink, token.c_str());
        LogAppend(sink, " ");
        p = end;
    }
    LogAppend(sink, "\r\n");
}

const char* PathExtensionOf(const char* path)
{
    const char* dot = strrchr(path, '.');
    return dot ? dot + 1 : path + strlen(path);
}

unsigned CompressionFlagIn(const NoCompressList* list, const char* path)
{
    const char* extension = PathExtensionOf(path);
    if (!extension[0] || !list->slots[0][0])
        return 1;
    for (int i = 0; i < kNoCompressSlots && list->slots[i][0]; i++) {
        if (EqualsIgnoreAsciiCase(extension, list->slots[i]))
            return 0;
    }
    return 1;
}

