// Test helpers that ask a POSIX host about itself.
#include "support/test_support.h"

bool RunningUnderWine()
{
    return false;
}
