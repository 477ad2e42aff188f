// Test helpers that ask a POSIX host about itself.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/test_support.h"

bool RunningUnderWine()
{
    return false;
}

// A child lowers its limit and reads it back: qemu-user answers the call without setting it.
bool AddressSpaceLimitHolds()
{
    static int holds = -1;
    if (holds < 0) {
        pid_t child = fork();
        if (child == 0) {
            struct rlimit limit;
            if (getrlimit(RLIMIT_AS, &limit) != 0)
                _exit(1);
            limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? (rlim_t)1 << 30 : limit.rlim_max / 2;
            struct rlimit seen;
            _exit(setrlimit(RLIMIT_AS, &limit) == 0 && getrlimit(RLIMIT_AS, &seen) == 0 &&
                          seen.rlim_cur == limit.rlim_cur
                      ? 0
                      : 1);
        }
        int status = 0;
        holds = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return holds == 1;
}
