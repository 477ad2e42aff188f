// What the name code page's messages share on every host.
#include "engine/format/name_codepage.h"

std::string NameCodepageAdvice(const char* advice)
{
    return advice && advice[0] ? std::string("; ") + advice : std::string();
}
