// Test helpers that ask the Windows host about itself.
#include "support/test_support.h"

#include <windows.h>

bool AddressSpaceLimitHolds()
{
    return false;
}

bool RunningUnderWine()
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
