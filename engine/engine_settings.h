// Process-wide settings of the engine that the front ends choose (none are required).
#pragma once

struct EngineSettings {
    // Worker threads for compressing and extracting; 0 means one per hardware thread.
    int threads;
    // Unpack only the entries for which this returns 1 (null: every entry). Entries left
    // out are neither written nor logged nor counted.
    int (*select_entry)(const char* name, void* context);
    void* select_context;
    // Largest archive (and file) a pack may write; 0 means what the format holds,
    // 2147483647 bytes. Tests lower it to reach the limit cheaply.
    long long max_archive_bytes;
};

extern EngineSettings g_engine_settings;

// The number of worker threads the settings ask for on this machine (at least 1).
int EngineThreadCount();
// The archive size limit in force.
long long MaxArchiveBytes();
