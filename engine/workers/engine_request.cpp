// A request's password from its text, and what its thread count comes to on this machine.
#include "engine/workers/engine_request.h"

#include "engine/format/pak_format.h"
#include "engine/platform/file_system.h"

void SetRequestPassword(EngineRequest* request, const char* password)
{
    request->password_hash = PasswordHash(password);
    request->has_password = password && password[0];
}

int ThreadCountFor(int requested)
{
    int threads = requested;
    if (threads <= 0)
        threads = HardwareThreads();
    if (threads > 64)
        threads = 64;
    return threads < 1 ? 1 : threads;
}
