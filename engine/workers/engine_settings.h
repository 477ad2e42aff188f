// Process-wide settings of the engine that the front ends choose (none are required).
#pragma once
#include <cstdint>

struct EngineSettings {
    // Worker threads for compressing and extracting; 0 means one per hardware thread.
    int threads;
    // When password_hash_given is 1, a pack takes password_hash as the PasswordHash of its
    // password (the front end hashed it and wiped the text); 0 means use the password text.
    int password_hash_given;
    int32_t password_hash;
    // A pack leaves out the files and folders whose archive name (lower-cased, backslashes,
    // a folder's without a backslash at its end) makes this return 1; an excluded folder
    // is never opened. Null leaves out none.
    int (*exclude_entry)(const char* name, void* context);
    void* exclude_context;
    // What a user can do about a name the name code page cannot hold (a front end names its
    // option that keeps the bytes), said after the reason; null says nothing more.
    const char* codepage_advice;
};

extern EngineSettings g_engine_settings;

// The number of worker threads a request (0: one per hardware thread) comes to on this
// machine: at least 1, at most 64.
int ThreadCountFor(int requested);
// The same for the settings' request.
int EngineThreadCount();

