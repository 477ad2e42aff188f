// The engine's process-wide settings and what they mean on this machine.
#include "engine/workers/engine_settings.h"

#include "engine/platform/file_system.h"
#include "engine/format/pak_format.h"

EngineSettings g_engine_settings = {0, 0, 0, nullptr, nullptr, nullptr};

int ThreadCountFor(int requested)
{
    int threads = requested;
    if (threads <= 0)
        threads = HardwareThreads();
    if (threads > 64)
        threads = 64;
    return threads < 1 ? 1 : threads;
}

int EngineThreadCount()
{
    return ThreadCountFor(g_engine_settings.threads);
}
