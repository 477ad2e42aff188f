// Overwriting secrets in a way the compiler may not drop.
#include "engine/format/wipe_bytes.h"

void WipeBytes(void* bytes, size_t size)
{
    volatile unsigned char* p = static_cast<volatile unsigned char*>(bytes);
    while (size--)
        *p++ = 0;
}
